/*
 * Collects test classes while the program's static objects are built, then runs them one after
 * another under a single QApplication. runTestClasses sets HOME and TMPDIR to folders in a fresh
 * sandbox before the application exists, and returns 0 only when no class reported a failure.
 */
#include "testrunner.h"
#include "temporaryfolder.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {
struct Entry
{
    QString name;
    std::function<QObject *()> make;
};
// A static inside the function is built on first use, so registrations in other files work
// whatever order their static objects run in.
QList<Entry> &registry()
{
    static QList<Entry> tests;
    return tests;
}
} // namespace

TestClassRegistration::TestClassRegistration(const char *name, std::function<QObject *()> make)
{
    registry().append({QString::fromLatin1(name), std::move(make)});
}

int runTestClasses(int argc, char **argv, const char *program)
{
    TemporaryFolder sandbox(QDir::tempPath() + QLatin1Char('/') + QString::fromLatin1(program)
                            + QStringLiteral("-XXXXXX"));
    QDir().mkpath(sandbox.path() + QStringLiteral("/home"));
    QDir().mkpath(sandbox.path() + QStringLiteral("/tmp"));
    qputenv("HOME", QFile::encodeName(sandbox.path() + QStringLiteral("/home")));
    qputenv("TMPDIR", QFile::encodeName(sandbox.path() + QStringLiteral("/tmp")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Travox"));
    QCoreApplication::setApplicationName(QStringLiteral("Lirano4Manager"));

    QStringList args = app.arguments();
    QString only;
    if (args.size() > 1 && !args[1].startsWith(QLatin1Char('-'))
        && std::any_of(registry().begin(), registry().end(),
                       [&](const Entry &e) { return e.name == args[1]; })) {
        // The class name leaves the arguments, or qExec would take it for a test function.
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
