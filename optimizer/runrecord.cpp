#include "runrecord.h"

#include "fileops/fileroot.h"

#include <QDir>

QByteArray RunRecord::field(const QString &relative)
{
    return relative.toUtf8().toPercentEncoding(" /()[]!,;=+&'#@");
}

bool RunRecord::place(const FileRoot &root, const QByteArray &field, QString *relative,
                      QString *why)
{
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
    if (rel.isNull())
        return false;
    if (rel.isEmpty()) {
        *why = QStringLiteral("the drive itself");
        return false;
    }
    // A place that does not exist (any more) is harmless; one reached through a link is not.
    if (!root.contains(rel) && root.error() == FileRoot::Refused) {
        *why = root.errorString();
        return false;
    }
    *relative = rel;
    return true;
}
