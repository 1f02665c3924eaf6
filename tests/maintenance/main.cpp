#include "maintenancefixtures.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
struct Entry
{
    QString name;
    std::function<QObject *()> make;
};
QList<Entry> &registry()
{
    static QList<Entry> tests;
    return tests;
}
} // namespace

MaintenanceTestRegistration::MaintenanceTestRegistration(const char *name,
                                                         std::function<QObject *()> make)
{
    registry().append({QString::fromLatin1(name), std::move(make)});
}

// Qt's offscreen platform keeps its screen objects until the process ends; that is not ours to
// report when the tests run with the leak sanitizer.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\nleak:QScreen::QScreen\nleak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n";
}

// Runs every test class; "tst_maintenance TstDownload [qtest args]" runs one.
int main(int argc, char **argv)
{
    // Own home (settings) and temporary folder (downloads go to $TMPDIR/Lirano), so that test
    // runs of other subsystems at the same time never see ours.
    QTemporaryDir sandbox(QDir::tempPath() + QStringLiteral("/tst_maintenance-XXXXXX"));
    QDir().mkpath(sandbox.path() + QStringLiteral("/home"));
    QDir().mkpath(sandbox.path() + QStringLiteral("/tmp"));
    qputenv("HOME", QFile::encodeName(sandbox.path() + QStringLiteral("/home")));
    qputenv("TMPDIR", QFile::encodeName(sandbox.path() + QStringLiteral("/tmp")));
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));

    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Travox"));
    QCoreApplication::setApplicationName(QStringLiteral("Lirano4Manager"));

    QStringList args = app.arguments();
    QString only;
    if (args.size() > 1 && !args[1].startsWith(QLatin1Char('-'))
        && std::any_of(registry().begin(), registry().end(),
                       [&](const Entry &e) { return e.name == args[1]; })) {
        only = args.takeAt(1);
    }
    int failed = 0;
    for (const Entry &e : registry()) {
        if (!only.isEmpty() && e.name != only)
            continue;
        std::unique_ptr<QObject> test(e.make());
        failed += QTest::qExec(test.get(), args);
    }
    return failed == 0 ? 0 : 1;
}
