#include "benchregistry.h"

#include <algorithm>
#include <QCoreApplication>
#include <QStandardPaths>

QList<SongmetaBench> &songmetaBenches()
{
    static QList<SongmetaBench> list;
    return list;
}

static void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{ }

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    qInstallMessageHandler(quiet); // the libraries' debug lines are not figures
    QList<SongmetaBench> list = songmetaBenches();
    std::sort(list.begin(), list.end(), [](const SongmetaBench &a, const SongmetaBench &b) {
        return qstrcmp(a.name, b.name) < 0;
    });
    // bench_songmeta [NAME]: only the figures whose registered name holds NAME.
    const QByteArray only = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    for (const SongmetaBench &b : list) {
        if (QByteArray(b.name).contains(only))
            b.run();
    }
    return 0;
}
