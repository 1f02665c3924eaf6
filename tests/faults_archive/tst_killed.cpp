// lirano4 optimize killed (SIGKILL) at random points, then run again to the end.

#include "faultsarchive.h"

#include "support/lirano4cli.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>

namespace {

// The labels the run prints on stderr, one per step and phase.
const QStringList StepLabels {
        "Scansione cartelle in corso...", "Cancellazione file non supportati...",
        "Spostamento immagini...",        "Spostamento video...",
        "Ricerca dei titoli nei brani",   "Organizzazione in sottocartelle",
        "Caricamento dati in corso...",   "Creazione database in corso..."};

// One `lirano4 optimize DRIVE`, killed as runLirano4() says.
KilledRun optimize(const QString &volume, const QString &label = QString(), int delayMs = -1)
{
    return runLirano4({"optimize", volume}, label, delayMs);
}

// The songs the import file inserts, as relative paths.
QStringList insertedSongs(const QString &volume)
{
    QFile f(volume + "/LiranoImportDB.sql");
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QByteArray head = "VALUES ('\\sdmemory\\";
        const int at = line.indexOf(head);
        if (!line.startsWith("INSERT") || at < 0)
            continue;
        const int from = at + head.size();
        QString p = QString::fromUtf8(line.mid(from, line.indexOf("','", from) - from));
        out << p.replace('\\', '/').replace("''", "'");
    }
    out.sort();
    return out;
}

// The song files the player's database should list: every song outside the folders the step
// leaves out.
QStringList songsOnDisk(const SongArchive::State &state)
{
    QStringList out;
    const QStringList suffixes {"mp3", "mid", "mf3", "kar", "midi"};
    for (auto it = state.files.cbegin(); it != state.files.cend(); ++it) {
        const QString &p = it.key();
        if (p.endsWith('/') || !suffixes.contains(QFileInfo(p).suffix().toLower()))
            continue;
        if (p.startsWith("System", Qt::CaseInsensitive)
            || p.startsWith("InvalidFiles", Qt::CaseInsensitive))
            continue;
        out << p;
    }
    out.sort();
    return out;
}

} // namespace

QString templateArchive(bool twoBigFolders)
{
    static std::unique_ptr<QTemporaryDir> dirs[2];
    std::unique_ptr<QTemporaryDir> &dir = dirs[twoBigFolders ? 1 : 0];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        SongArchive::Layout layout;
        layout.bigFolders = twoBigFolders ? 2 : 1;
        layout.bigFolderSongs = twoBigFolders ? 1050 : 1400;
        layout.otherSongs = 150;
        SongArchive::build(dir->path(), layout);
    }
    return dir->path();
}

KilledRun runLirano4(const QStringList &args, const QString &label, int delayMs)
{
    KilledRun run;
    QTemporaryDir config;
    QProcess p;
    p.setProcessEnvironment(Lirano4Cli::environment(config.path(), config.path() + "/none"));
    bool armed = false;
    const auto kill = [&p] {
        if (p.state() == QProcess::Running)
            ::kill(pid_t(p.processId()), SIGKILL);
    };
    QObject::connect(&p, &QProcess::readyReadStandardError, [&] {
        run.err += p.readAllStandardError();
        if (!label.isEmpty() && !armed && run.err.contains(label.toUtf8())) {
            armed = true;
            QTimer::singleShot(delayMs, &p, kill);
        }
    });
    p.start(Lirano4Cli::binary(), args);
    if (label.isEmpty() && delayMs >= 0)
        QTimer::singleShot(delayMs, &p, kill);
    if (!p.waitForStarted(10000))
        return run;
    // The event loop turns meanwhile, so the timers and the stderr watch work.
    QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 180000);
    run.err += p.readAllStandardError();
    run.finished = p.exitStatus() == QProcess::NormalExit;
    run.exitCode = p.exitCode();
    return run;
}

void TestFaultsArchive::killedOptimizeRuns_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("exfat");
    for (quint32 seed = 1; seed <= 17; ++seed)
        QTest::addRow("folder, seed %u", seed) << seed << false;
    for (quint32 seed = 18; seed <= 20; ++seed)
        QTest::addRow("exfat, seed %u", seed) << seed << true;
}

void TestFaultsArchive::killedOptimizeRuns()
{
    QFETCH(quint32, seed);
    QFETCH(bool, exfat);
    TEST_VOLUME(vol, exfat, 96);
    QRandomGenerator rng(seed);
    const bool twoBig = rng.bounded(2) == 1;
    QVERIFY(copyTree(templateArchive(twoBig), vol.path()));
    const SongArchive::State before = SongArchive::take(vol.path());

    // Odd seeds: after a random delay; even ones: a little after a chosen step began.
    KilledRun first;
    QString where;
    if (seed % 2) {
        const int delay = int(rng.bounded(exfat ? 3500 : 500));
        where = QStringLiteral("after %1 ms").arg(delay);
        first = optimize(vol.path(), QString(), delay);
    } else {
        const QString label = StepLabels.at(int(rng.bounded(StepLabels.size())));
        const int delay = int(rng.bounded(exfat ? 400 : 120));
        where = QStringLiteral("%1 ms after \"%2\"").arg(delay).arg(label);
        first = optimize(vol.path(), label, delay);
    }
    qInfo().noquote() << "killed" << where << (first.finished ? "(it had finished)" : "");

    // Whatever the moment, nothing the user had is gone or cut under its own name.
    const QStringList afterKill = SongArchive::problems(
            before, SongArchive::take(vol.path()),
            SongArchive::CheckLost | SongArchive::CheckStrangers | SongArchive::CheckOnce);
    QVERIFY2(afterKill.isEmpty(), qPrintable(where + ":\n" + afterKill.join('\n')));

    // A second, complete run finishes the job.
    const KilledRun second = optimize(vol.path());
    QVERIFY2(second.finished && second.exitCode == 0,
             qPrintable(where + ":\n" + QString::fromUtf8(second.err.right(2000))));
    const SongArchive::State after = SongArchive::take(vol.path());
    const QStringList wrong = SongArchive::problems(before, after);
    QVERIFY2(wrong.isEmpty(), qPrintable(where + ":\n" + wrong.mid(0, 30).join('\n')));
    QCOMPARE(insertedSongs(vol.path()), songsOnDisk(after));
}
