/*
 * Supplies tests of the maintenance procedures with a host window, a log recorder, archives,
 * settings and a formatting script. Archives are written by a python3 child process: makeZip()
 * stages real files on disk first and zipBytes() reads its result back, while rawZipBytes() hands
 * the names straight to the writer, so that names no folder could hold get through.
 * recordingFormatter() and recordedArguments() work as a pair through a file in the same temporary
 * folder.
 */
#include "procedurefixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

// The three widgets are children of `window`, which deletes them, so the pointers need no cleanup
// here. They start hidden.
FakeHost::FakeHost()
{
    window.resize(620, 750);
    label = new QLabel(&window);
    bar = new QProgressBar(&window);
    stop = new QPushButton(QStringLiteral("STOP"), &window);
    bar->setRange(0, 100);
    setProgressVisible(false);
}

// Value, format and text are reset on hiding as well as on showing, so nothing of one procedure
// shows up in the next. The range stays as it was last set.
void FakeHost::setProgressVisible(bool visible)
{
    bar->setValue(0);
    bar->setFormat(QStringLiteral("%p%"));
    label->setText(QString());
    bar->setVisible(visible);
    label->setVisible(visible);
    stop->setVisible(visible);
}

namespace {
// A Qt message handler is a plain function without user data, so it reaches the active LogCapture
// through this pointer. There is room for one capture at a time.
LogCapture *capture = nullptr;
QtMessageHandler previousHandler = nullptr;
void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (capture)
        capture->lines.append(msg);
    // Debug messages stay in the capture, while warnings and worse still reach the handler that
    // was there before.
    if (previousHandler && type >= QtWarningMsg)
        previousHandler(type, context, msg);
}
} // namespace

LogCapture::LogCapture()
{
    capture = this;
    previousHandler = qInstallMessageHandler(captureHandler);
}

LogCapture::~LogCapture()
{
    // Cleared before the handler is put back, so that a message logged in between is not appended
    // to an object that is going away.
    capture = nullptr;
    qInstallMessageHandler(previousHandler);
}

bool LogCapture::contains(const QString &text) const
{
    for (const QString &l : lines)
        if (l.contains(text))
            return true;
    return false;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write counts as a failure, as does a file that cannot be opened.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool makeZip(const QString &zipPath, const QMap<QString, QByteArray> &files)
{
    QTemporaryDir stage;
    if (!stage.isValid())
        return false;
    // zipfile's -c takes a folder with all that is below it, so each top-level name is passed
    // once: "System/Lirano/Lirano.exe" and "System/GuiProc/GuiProc.exe" both give "System".
    QStringList tops;
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (!writeFile(stage.path() + QLatin1Char('/') + it.key(), it.value()))
            return false;
        const QString top = it.key().section(QLatin1Char('/'), 0, 0);
        if (!tops.contains(top))
            tops << top;
    }
    // With an old archive gone, the exists() test at the end can only find a new one.
    QFile::remove(zipPath);
    QDir().mkpath(QFileInfo(zipPath).absolutePath());
    QProcess p;
    // The names in `tops` are relative, so python3 must run in the staging folder; the zip path is
    // made absolute because of that change of folder.
    p.setWorkingDirectory(stage.path());
    p.start(QStringLiteral("python3"),
            QStringList {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-c"),
                         QFileInfo(zipPath).absoluteFilePath()}
                    + tops);
    return p.waitForFinished(30000) && p.exitCode() == 0 && QFile::exists(zipPath);
}

QByteArray noise(int size, int seed)
{
    // The same size and seed give the same bytes, so a test can call noise() again to get the
    // content it expects.
    QRandomGenerator gen {quint32(seed)};
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

QMap<QString, QByteArray> systemArchiveFiles()
{
    // Each noise body has a seed of its own, so content that ends up under the wrong path shows in
    // a comparison.
    return {
            {QStringLiteral("System/Lirano/Lirano.exe"), "new system " + noise(12000, 2)},
            {QStringLiteral("System/GuiProc/GuiProc.exe"), "new gui " + noise(3000, 3)},
            {QStringLiteral("System/Playlist/Default.pls"), "[playlist]\r\n"},
            {QStringLiteral("AUTOEXEC.BAT"), "@ECHO OFF\r\nNEW\r\n"},
            {QStringLiteral("BRIDGES/Bridge01.mp3"), noise(500, 4)},
            {QStringLiteral("EFFECTS/Fx01.wav"), noise(500, 5)},
    };
}

QMap<QString, QByteArray> updatePackageFiles()
{
    return {
            {QStringLiteral("LiranoUpdate/Update.bin"), "update " + noise(12000, 6)},
            {QStringLiteral("LiranoUpdate/ReadMe.txt"), "read me\r\n"},
    };
}

QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> out;
    // absolutePath() drops a trailing slash, so the cut below gives the same relative names for
    // "/tmp/a" and "/tmp/a/".
    const QString root = QDir(folder).absolutePath();
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out.insert(path.mid(root.size() + 1), f.readAll());
    }
    return out;
}

QString runProgram(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // A failed start, a run beyond 30 seconds and a non-zero exit code give the same empty string
    // as a program that prints nothing.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QByteArray zipBytes(const QMap<QString, QByteArray> &files)
{
    QTemporaryDir dir;
    const QString zip = dir.path() + QStringLiteral("/a.zip");
    if (!makeZip(zip, files))
        return QByteArray();
    QFile f(zip);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QByteArray rawZipBytes(const QList<ZipEntry> &entries)
{
    // Python's zipfile writes a name as it is given; the entries come on standard input as
    // "mode name-in-hex data-in-hex" lines.
    QByteArray input;
    // Hex keeps blanks and line breaks in a name or its data from splitting the line. An entry
    // named ".." with the data "x" and no mode becomes "0 2e2e 78"; with no data the trailing
    // blank remains, so the script still gets three fields.
    for (const ZipEntry &e : entries)
        input += QByteArray::number(e.unixMode) + ' ' + e.name.toUtf8().toHex() + ' '
                + e.bytes.toHex() + '\n';
    QTemporaryDir dir;
    const QString zip = dir.path() + QStringLiteral("/raw.zip");
    QProcess writer;
    // A mode of 0 leaves zipfile's defaults. Otherwise system 3 marks the entry as made on Unix,
    // and the mode goes into the upper 16 bits of the external attributes, where unpackers find
    // the file type, a link for instance.
    writer.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile\n"
                                 "with zipfile.ZipFile(sys.argv[1], 'w') as zf:\n"
                                 "    for line in sys.stdin.read().splitlines():\n"
                                 "        mode, name, data = line.split(' ')\n"
                                 "        info = zipfile.ZipInfo(bytes.fromhex(name).decode())\n"
                                 "        if int(mode):\n"
                                 "            info.create_system = 3\n"
                                 "            info.external_attr = int(mode) << 16\n"
                                 "        zf.writestr(info, bytes.fromhex(data))\n"),
                  zip});
    writer.write(input);
    // The script reads its input to the end, so without this it would wait until the timeout.
    writer.closeWriteChannel();
    if (!writer.waitForFinished(30000) || writer.exitCode() != 0)
        return QByteArray();
    QFile f(zip);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void setSetting(const QString &key, const QVariant &value)
{
    // This constructor takes the organisation and application names from QCoreApplication, so they
    // must be set before the call.
    QSettings s;
    if (value.isValid())
        s.setValue(key, value);
    else
        s.remove(key);
    s.sync();
}

QString recordingFormatter(const QTemporaryDir &dir, int exitCode, const QString &body)
{
    const QString script = dir.path() + QStringLiteral("/format.sh");
    // The arguments are recorded, one a line, before `body` runs, so a body that ends the script
    // early still leaves them behind.
    writeFile(script,
              QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1/ran'\n%2\nexit %3\n")
                      .arg(dir.path(), body)
                      .arg(exitCode)
                      .toUtf8());
    // writeFile() sets no execute permission, and the script has to be started as a program.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

QStringList recordedArguments(const QTemporaryDir &dir)
{
    QFile f(dir.path() + QStringLiteral("/ran"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Empty arguments are dropped, and one that holds a line break comes back as two.
    return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString volumeUuid(const QString &device)
{
    return runProgram(QStringLiteral("blkid"),
                      {QStringLiteral("-s"), QStringLiteral("UUID"), QStringLiteral("-o"),
                       QStringLiteral("value"), device});
}
