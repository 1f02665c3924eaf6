/*
 * Runs the registered test classes one after another and provides the log capture they can use.
 * Registry entries supply a name and a factory; main builds each object, runs it and merges the
 * results.
 */
#include "testregistry.h"

#include <memory>
#include <QCoreApplication>
#include <QStandardPaths>
#include <QtTest>

QList<SongmetaTestEntry> &songmetaTests()
{
    // Built on first call, so entries can be added during static initialisation in whatever order
    // files are set up.
    static QList<SongmetaTestEntry> tests;
    return tests;
}

static LogCapture *g_capture = nullptr;

// While a capture is active, messages go to its lines and are not passed to the previous handler.
static void captureHandler(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    if (g_capture)
        g_capture->lines.append(msg);
}

LogCapture::LogCapture() : m_previous(qInstallMessageHandler(captureHandler))
{
    g_capture = this;
}

LogCapture::~LogCapture()
{
    g_capture = nullptr;
    qInstallMessageHandler(m_previous);
}

bool LogCapture::contains(const QString &text) const
{
    for (const QString &l : lines)
        if (l.contains(text))
            return true;
    return false;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);

    QStringList args = app.arguments();
    QString only;
    if (args.size() > 1 && !args.at(1).startsWith(QLatin1Char('-'))) {
        for (const SongmetaTestEntry &e : songmetaTests())
            if (e.name == args.at(1))
                only = e.name;
        // Removed so that QTest does not take it for a test function name; an unmatched name stays
        // in args.
        if (!only.isEmpty())
            args.removeAt(1);
    }

    int status = 0;
    for (const SongmetaTestEntry &e : songmetaTests()) {
        if (!only.isEmpty() && e.name != only)
            continue;
        std::unique_ptr<QObject> test(e.make());
        status |= QTest::qExec(test.get(), args);
    }
    return status;
}
