#include "faultsarchive.h"

#include "transfer/transfer.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {
QStringList g_log;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_log << message;
    if (type >= QtWarningMsg && g_previous && qEnvironmentVariableIsSet("L4_SHOW_LOG"))
        g_previous(type, context, message);
}
} // namespace

QStringList capturedLog()
{
    return g_log;
}

void clearLog()
{
    g_log.clear();
}

bool logHas(const QString &text)
{
    for (const QString &l : qAsConst(g_log))
        if (l.contains(text))
            return true;
    return false;
}

bool fillDisk(const QString &volume, qint64 leaveBytes)
{
    // In System, which the optimizer leaves alone.
    QDir().mkpath(volume + QStringLiteral("/System"));
    QFile filler(volume + QStringLiteral("/System/filler.bin"));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(64 * 1024, 'f');
    while (filler.write(block) == block.size() && filler.flush()) { }
    const QByteArray small(4096, 'f');
    while (filler.write(small) == small.size() && filler.flush()) { }
    filler.close();
    // Every cluster is taken now; give back what the case wants free.
    return leaveBytes <= 0 || filler.resize(qMax<qint64>(0, filler.size() - leaveBytes));
}

bool copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QProcess cp;
    cp.start(QStringLiteral("sh"),
             {QStringLiteral("-c"), QStringLiteral("cp -a \"$0\"/. \"$1\"/"), from, to});
    return cp.waitForFinished(120000) && cp.exitStatus() == QProcess::NormalExit
            && cp.exitCode() == 0;
}

void TestFaultsArchive::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    g_previous = qInstallMessageHandler(capture);
}

void TestFaultsArchive::init()
{
    clearLog();
}

// The offscreen platform plugin of Qt 5 never frees its screen; that is not ours to report.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

int main(int argc, char **argv)
{
    // Own home, so the settings this test points at its volumes are never seen by others.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tst_faults_archive-XXXXXX"));
    qputenv("HOME", QFile::encodeName(home.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    TestFaultsArchive test;
    return QTest::qExec(&test, argc, argv);
}
