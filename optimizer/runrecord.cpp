/*
 * Reads run records back from the drive, and checks the paths that record and journal lines name.
 * list() finds the record files by name and passes the content of each to read(), which counts its
 * lines by kind. field() and place() are the two ends of one path field: the first encodes it, the
 * second decodes it and tests it against the drive. Nothing here keeps state between calls except
 * the set that a caller may pass to place().
 */
#include "runrecord.h"

#include "runjournal.h"

#include "fileops/fileroot.h"
#include "fileops/foldernames.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <sys/stat.h>

// Tab, newline and "%" are encoded, so a name holding them cannot split a field or a line: "a",
// tab, "b" becomes "a%09b". The characters listed stay readable.
QByteArray RunRecord::field(const QString &relative)
{
    return relative.toUtf8().toPercentEncoding(" /()[]!,;=+&'#@");
}

// Number 7 gives "run-000007.record". list() matches exactly six digits, so the two patterns must
// change together.
QString RunRecord::fileFor(int number)
{
    return folder() + QStringLiteral("/run-%1.record").arg(number, 6, 10, QLatin1Char('0'));
}

// The result is also the offset of the first line; 0 means that the content is no record, which
// both read() and list() test for.
int RunRecord::headerSize(const QByteArray &content)
{
    if (content.startsWith(header()))
        return header().size();
    if (content.startsWith(legacyHeader()))
        return legacyHeader().size();
    return 0;
}

RunRecord::Info RunRecord::read(const QString &file, const QByteArray &content)
{
    Info info;
    info.file = file;
    info.bytes = content.size();
    const int start = headerSize(content);
    if (start == 0)
        return info;
    int at = start;
    while (at < content.size()) {
        // A last line without its newline still counts: it ends with the content.
        int end = content.indexOf('\n', at);
        if (end < 0)
            end = content.size();
        // The length is tested first, so the look at the second byte stays inside the line. A line
        // without a tab there gets kind 0.
        const char kind = end - at >= 2 && content.at(at + 1) == '\t' ? content.at(at) : 0;
        switch (kind) {
        case 'M':
            ++info.moves;
            break;
        case 'D':
            ++info.deletes;
            break;
        case 'F':
            ++info.folders;
            break;
        case 'P': {
            ++info.playlists;
            // Split before decoding, so an encoded tab in the name does not cut it.
            const QString name = QString::fromUtf8(
                    QByteArray::fromPercentEncoding(content.mid(at, end - at).split('\t').last()));
            // The line counts as a playlist either way, but only a name of this record's own
            // pattern, which has no "/", becomes a path.
            if (isSavedName(file, name))
                info.savedFiles << folder() + QLatin1Char('/') + name;
            break;
        }
        case 'T':
            info.began = QDateTime::fromString(
                    QString::fromLatin1(content.mid(at + 2, end - at - 2)), Qt::ISODate);
            break;
        default:
            // This line is the letter alone, without a tab, so it has kind 0 and no case of its
            // own.
            if (end - at == 1 && content.at(at) == 'I')
                info.importFile = true;
            break;
        }
        at = end + 1;
    }
    return info;
}

// Ordered by the number in the name, with the bare "record" as 0 and so first. A file with a
// fitting name but no known header is left out.
QVector<RunRecord::Info> RunRecord::list(const FileRoot &root)
{
    QVector<Info> out;
    QVector<FolderEntry> entries;
    if (!root.isFolder(folder()) || !root.readFolder(folder(), &entries))
        return out;
    static const QRegularExpression name(QStringLiteral("^run-(\\d{6})\\.record$"));
    for (const FolderEntry &e : qAsConst(entries)) {
        if (e.kind != FolderEntry::File)
            continue;
        int number = -1;
        const QRegularExpressionMatch m = name.match(e.name);
        if (m.hasMatch())
            number = m.captured(1).toInt();
        else if (e.name == QLatin1String("record"))
            number = 0;
        else
            continue;
        const QString file = folder() + QLatin1Char('/') + e.name;
        QByteArray content;
        if (!root.readFile(file, &content) || headerSize(content) == 0)
            continue;
        Info info = read(file, content);
        info.number = number;
        out.append(info);
    }
    std::sort(out.begin(), out.end(),
              [](const Info &a, const Info &b) { return a.number < b.number; });
    return out;
}

bool RunRecord::isSavedName(const QString &recordFile, const QString &name)
{
    // run-000007.record keeps run-000007-1.pls, ...; the single record of old, 1.pls, ...
    const QString stem = recordFile.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
    const QString pattern = stem == QLatin1String("record")
            ? QStringLiteral("^\\d+\\.pls$")
            : QStringLiteral("^%1-\\d+\\.pls$").arg(QRegularExpression::escape(stem));
    return QRegularExpression(pattern).match(name).hasMatch();
}

// Takes a path without a leading "/". The first list covers all that lies below its names, the
// second only the folders themselves: "system/x.txt" and "bridges" are reserved, "BRIDGES/x.jpg"
// is not.
bool RunRecord::isReserved(const QString &relative)
{
    static const QStringList reserved {folder(),
                                       RunJournal::fileName(),
                                       QStringLiteral("LiranoImportDB.sql"),
                                       QStringLiteral("System"),
                                       QStringLiteral("LiranoUpdate"),
                                       QStringLiteral("AUTOEXEC.BAT"),
                                       QStringLiteral("travoxdev")};
    // The folders delivered with the system: the run moves images out of them and deletes what
    // the player cannot play there, but never the folders themselves.
    static const QStringList delivered {QStringLiteral("BRIDGES"), QStringLiteral("EFFECTS")};
    const QString top = relative.section(QLatin1Char('/'), 0, 0);
    for (const QString &r : reserved)
        if (top.compare(r, Qt::CaseInsensitive) == 0)
            return true;
    for (const QString &d : delivered)
        if (relative.compare(d, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Two fields, size and modification time in nanoseconds: 10 bytes changed at 2 s and 5 ns give
// "10", tab, "2000000005". A folder gets dashes, as its own values change with its entries.
QByteArray RunRecord::identity(const struct stat &st)
{
    if (S_ISDIR(st.st_mode))
        return QByteArrayLiteral("-\t-");
#ifdef Q_OS_MACOS
    const struct timespec &t = st.st_mtimespec;
#else
    const struct timespec &t = st.st_mtim;
#endif
    return QByteArray::number(qint64(st.st_size)) + '\t'
            + QByteArray::number(qint64(t.tv_sec) * 1000000000 + t.tv_nsec);
}

bool RunRecord::place(const FileRoot &root, const QByteArray &field, QString *relative,
                      QString *why)
{
    return place(root, field, relative, why, nullptr);
}

// True means that the place is acceptable, not that it exists. `missing` carries the folded names
// of absent parent folders from call to call, so after "A/B/c.mp3" another file of "A/B" needs no
// look at the disk. It holds only while none of those folders is created.
bool RunRecord::place(const FileRoot &root, const QByteArray &field, QString *relative,
                      QString *why, QSet<QString> *missing)
{
    // Decoded before any check, so the checks see the text that is used; the explicit size keeps
    // what follows a NUL.
    const QByteArray bytes = QByteArray::fromPercentEncoding(field);
    const QString text = QString::fromUtf8(bytes.constData(), bytes.size());
    if (text.isEmpty()) {
        *why = QStringLiteral("no path");
        return false;
    }
    // The file calls would end the name at a NUL, and a ".." could hide behind it.
    if (text.contains(QChar(0))) {
        *why = QStringLiteral("a NUL in the path");
        return false;
    }
    if (QDir::isAbsolutePath(text) || text.startsWith(QLatin1Char('\\'))) {
        *why = QStringLiteral("an absolute path");
        return false;
    }
    const QString rel = root.relative(text, why);
    // Tested before isEmpty(), which is true of a null string too: null is a refusal, empty is the
    // drive's root.
    if (rel.isNull())
        return false;
    if (rel.isEmpty()) {
        *why = QStringLiteral("the drive itself");
        return false;
    }
    // A place that does not exist (any more) is harmless; one reached through a link is not.
    const int slash = rel.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : FolderNames::key(rel.left(slash));
    if (missing && !folder.isEmpty() && missing->contains(folder)) {
        *relative = rel;
        return true;
    }
    if (!root.contains(rel)) {
        if (root.error() == FileRoot::Refused) {
            *why = root.errorString();
            return false;
        }
        // Only its folder's being missing makes contains() fail without refusing.
        if (missing && !folder.isEmpty() && root.error() == FileRoot::NotFound)
            missing->insert(folder);
    }
    *relative = rel;
    return true;
}
