// The player's cable pulled for real, at a series of moments in each operation: the device keeps
// only what it had received, the computer's caches are lost, fsck.exfat repairs the volume, and
// then nothing the user had may be lost, cut short or doubled, the program's files are whole or
// absent, and the next run finishes or takes back the interrupted one.
//
// Each series: a golden image built once, an uncut reference run on a copy of it (its end state,
// and how many writes and flushes it sends the device), then one cut per moment on a fresh copy:
// at the end of the run (after the program said "done"), right after a flush, or after a seeded
// random number of writes. L4_CUT_SERIES=full runs the full set, L4_CUT_SHARD=i/n one share of
// it, L4_CUT_SEED another seed; each series prints one row "CUTS|operation|cuts|..." for
// scripts/cut-series.sh.

#include "support/cutdevice.h"
#include "support/lirano4cli.h"
#include "support/playervolume.h"
#include "support/procedurefixtures.h"
#include "support/scripteddialogs.h"
#include "support/songarchive.h"
#include "support/songbytes.h"
#include "support/testhttpserver.h"

#include "maintenance/downloadmanager.h"
#include "maintenance/maintenanceprocedures.h"
#include "transfer/transfercopy.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

using Files = QMap<QString, QByteArray>; // relative path -> SHA-1 (folders end in "/")

const QString ImportFile = QStringLiteral("LiranoImportDB.sql");
const QString UpdatePath = QStringLiteral("/download/Lirano4/LiranoUpdate.l4");
const QString SystemPath = QStringLiteral("/download/Lirano4/LiranoAll.zip");

bool fullSeries()
{
    return qEnvironmentVariable("L4_CUT_SERIES") == QLatin1String("full");
}

bool isSong(const QString &path)
{
    static const QStringList suffixes {"mp3", "mid", "midi", "kar", "mf3", "mfx"};
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

bool isTemporary(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.startsWith(QLatin1String(".l4tmp")) || name.endsWith(QLatin1String(".l4tmp"));
}

// The optimizer's own record of a run in progress (its journal), not the user's: whether the next
// run can read what the cut left of it shows in the recovery.
bool isRunRecord(const QString &path)
{
    return QFileInfo(path).fileName().startsWith(QLatin1String(".l4optimizer"));
}

bool isPlaylist(const QString &path)
{
    return path.startsWith(QLatin1String("System/Playlist/"), Qt::CaseInsensitive);
}

// The player's system as a reinstallation replaces it: its folders and its start file.
bool isSystemFile(const QString &path)
{
    for (const char *folder : {"System/", "BRIDGES/", "EFFECTS/"})
        if (path.startsWith(QLatin1String(folder), Qt::CaseInsensitive))
            return true;
    return path.compare(QLatin1String("AUTOEXEC.BAT"), Qt::CaseInsensitive) == 0;
}

Files systemPart(const Files &files)
{
    Files out;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        if (isSystemFile(it.key()) && !isTemporary(it.key()))
            out.insert(it.key(), it.value());
    return out;
}

Files take(const QString &volume)
{
    Files out = SongArchive::take(volume).files;
    for (auto it = out.begin(); it != out.end();)
        it = it.key().endsWith('/') ? out.erase(it) : std::next(it);
    return out;
}

QString differences(const Files &want, const Files &got, int max = 12)
{
    QStringList out;
    for (auto it = want.cbegin(); it != want.cend() && out.size() < max; ++it) {
        if (!got.contains(it.key()))
            out << QStringLiteral("missing %1").arg(it.key());
        else if (got.value(it.key()) != it.value())
            out << QStringLiteral("other bytes at %1").arg(it.key());
    }
    for (auto it = got.cbegin(); it != got.cend() && out.size() < max; ++it)
        if (!want.contains(it.key()))
            out << QStringLiteral("unexpected %1").arg(it.key());
    return out.join(QStringLiteral("; "));
}

// What a run of the program said.
struct Outcome
{
    bool done = false; // it reported that it had finished (exit status 0, or true from the copy)
    int exitCode = -1;
    QString err;
    QString out;
};

// The real lirano4 with its own settings, looking for the player in `mountRoot`, downloading
// from `baseUrl`. With a device, it dies with the device's cable.
Outcome lirano4(const QStringList &args, const QString &mountRoot, CutDevice *device = nullptr,
                const QString &baseUrl = QString())
{
    QTemporaryDir config;
    QProcessEnvironment env = Lirano4Cli::environment(config.path(), mountRoot);
    if (!baseUrl.isEmpty()) {
        QSettings conf(config.path() + "/Travox/Lirano4Manager.conf", QSettings::IniFormat);
        conf.setValue("Network/DownloadBaseUrl", baseUrl);
    }
    env.insert("XDG_CACHE_HOME", config.path() + "/cache");
    env.insert("XDG_DATA_HOME", config.path() + "/data");
    QProcess p;
    p.setProcessEnvironment(env);
    Outcome o;
    QEventLoop loop;
    QObject::connect(&p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    // The watch of the cut kills it from another thread; the loop only needs to look again.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (p.state() == QProcess::NotRunning)
            loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    p.start(Lirano4Cli::binary(), args);
    if (!p.waitForStarted(10000))
        return o;
    if (device) {
        device->killOnCut(p.processId());
        if (device->hasCut())
            p.kill();
    }
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
        o.err = QStringLiteral("(timed out) ");
    }
    if (device)
        device->killOnCut(0);
    o.err += QString::fromUtf8(p.readAllStandardError());
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.done = o.exitCode == 0;
    return o;
}

// One operation of the series. `run` works on the volume at `volume` (found by the tool in
// `mountRoot`) and gets the cut device when there is one; `recover` is the user's next step
// on the cut player, with the cut's number (some operations take turns between two next steps).
struct Operation
{
    QString name;
    int imageMiB = 32;
    // Cuts in the CI set, besides the one at the end: at flush boundaries, after random writes.
    int ciFlushCuts = 3;
    int ciRandomCuts = 2;
    std::function<bool(const QString &volume)> fill;
    std::function<Outcome(const QString &volume, const QString &mountRoot, CutDevice *device)> run;
    std::function<Outcome(const QString &volume, const QString &mountRoot, int cut)> recover;
    // The state the recovery must reach: by default the reference run's end state.
    std::function<QString(const QString &volume, const Files &before, const Files &reference,
                          const Files &recovered, int cut)>
            checkRecovered;
    // What else must hold right after a cut; empty when all is well.
    std::function<QString(const Files &before, const Files &reference, const Files &cut)> checkCut;
};

// The files below `folder` (relative, with a trailing "/").
Files below(const Files &files, const QString &folder)
{
    Files out;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        if (it.key().startsWith(folder, Qt::CaseInsensitive) && !isTemporary(it.key()))
            out.insert(it.key(), it.value());
    return out;
}

// The outcome of one series.
struct Tally
{
    int cuts = 0;
    int songsLost = 0;
    int songsDamaged = 0;
    int notRecovered = 0;
    int fileSystem = 0; // cuts after which fsck.exfat could not repair the volume
    // The file system's: songs a rename between folders lost or cut when the cut fell among the
    // writes of one flush, and the next runs that could not bring them back.
    int fsLost = 0;
    int fsDamaged = 0;
    int fsNotRecovered = 0;
    QStringList faults; // one line per cut that broke a promise, with the cut
    QStringList fsCuts;
};

struct Cut
{
    enum Kind { AtEnd, AfterFlush, AfterWrites } kind = AtEnd;
    qint64 n = 0;
    QString label() const
    {
        switch (kind) {
        case AtEnd:
            return QStringLiteral("after the run had ended");
        case AfterFlush:
            return QStringLiteral("right after flush %1").arg(n);
        case AfterWrites:
            return QStringLiteral("after %1 writes").arg(n);
        }
        return QString();
    }
};

// The places a run moves entries between folders: the entries themselves, and, for a folder,
// everything in it. A rename inside one folder is one entry's update; one between folders is two.
class MovedPlaces
{
public:
    void add(const QString &from, const QString &to)
    {
        if (QFileInfo(from).path() != QFileInfo(to).path())
            m_places << from << to;
    }
    // Every move between folders a record of the optimizer's notes ("M from to ..." lines, the
    // paths percent-encoded), at the places they name and below them: what the run (or the undo
    // of it, the same moves back) renames, also on the way through a holding folder.
    void addRecords(const QString &volume)
    {
        QDir records(volume + "/.l4optimizer.undo");
        for (const QString &name : records.entryList({"*.record"}, QDir::Files)) {
            QFile f(records.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &line : f.readAll().split('\n')) {
                const QList<QByteArray> fields = line.split('\t');
                if (fields.size() >= 3 && fields.at(0) == "M")
                    add(QString::fromUtf8(QByteArray::fromPercentEncoding(fields.at(1))),
                        QString::fromUtf8(QByteArray::fromPercentEncoding(fields.at(2))));
            }
        }
    }
    bool contains(const QString &path) const
    {
        for (QString p = path; !p.isEmpty() && p != QLatin1String("."); p = QFileInfo(p).path())
            if (m_places.contains(p))
                return true;
        return false;
    }

private:
    QSet<QString> m_places;
};

// What is wrong right after the cut, against the state before the run and the reference run's
// end state; counts lost and damaged songs into the tally.
//
// A cut among the writes of one flush (`insideFlush`) may catch the file system halfway through
// a rename between folders: it writes the old folder's and the new folder's entries in the order
// of their places on the disk, and no flush of the program's can order them. What such a cut
// does to a file the run moves between folders (`moved`, and the files whose folder changes from
// before to the reference) goes to `fsWrong` and, for songs, to the file system's counts; the
// bytes of each such file, before and as the cut left it, go to `fsBytes`.
QStringList checkCut(const Files &before, const Files &reference, const Files &cut,
                     bool reportedDone, bool insideFlush, MovedPlaces moved, Tally *tally,
                     QStringList *fsWrong, QSet<QByteArray> *fsBytes)
{
    QStringList wrong;
    {
        QHash<QByteArray, QString> oldPlace;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            oldPlace.insert(it.value(), it.key());
        for (auto it = reference.cbegin(); it != reference.cend(); ++it) {
            const QString from = oldPlace.value(it.value());
            if (!from.isEmpty())
                moved.add(from, it.key());
        }
    }
    int lost = 0, damaged = 0, told = 0; // told: not a song, not counted
    const auto note = [&](const QString &path, const QString &text, int *productCount,
                          const QByteArray &bytes) {
        if (insideFlush && moved.contains(path)) {
            *fsWrong << text;
            // And the files that were to be at that place: a half-done rename can leave two
            // entries on one file's clusters, and fsck cuts one of them short.
            for (const QByteArray &b :
                 {bytes, cut.value(path), before.value(path), reference.value(path)})
                if (!b.isEmpty())
                    *fsBytes << b;
            if (productCount != &told)
                ++*(productCount == &lost ? &tally->fsLost : &tally->fsDamaged);
        } else {
            wrong << text;
            ++*productCount;
        }
    };
    QHash<QByteArray, int> countCut, countBefore, countRef;
    for (auto it = cut.cbegin(); it != cut.cend(); ++it)
        ++countCut[it.value()];
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        ++countBefore[it.value()];
    QHash<QByteArray, QString> refPlace;
    for (auto it = reference.cbegin(); it != reference.cend(); ++it) {
        ++countRef[it.value()];
        refPlace.insert(it.value(), it.key());
    }
    // Every song is there whole: somewhere, when the run keeps its bytes; else at its place,
    // with its old bytes or the run's new ones. The user's other files the run keeps (images,
    // videos, ...) are there too, somewhere.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QString &path = it.key();
        if (!isSong(path)) {
            // (The player's system and a placed update have checks of their own.)
            if (countRef.contains(it.value()) && !countCut.contains(it.value())
                && !isTemporary(path) && !isPlaylist(path) && !isRunRecord(path)
                && path.compare(ImportFile, Qt::CaseInsensitive) != 0
                && !path.startsWith(QLatin1String("System/"), Qt::CaseInsensitive)
                && !path.startsWith(QLatin1String("LiranoUpdate/"), Qt::CaseInsensitive))
                note(path, QStringLiteral("%1 (not a song) is lost").arg(path), &told, it.value());
            continue;
        }
        if (countRef.contains(it.value())) {
            if (countCut.contains(it.value()))
                continue;
            const QString there = refPlace.value(it.value());
            if (cut.contains(path) || cut.contains(there)) {
                const QString at = cut.contains(path) ? path : there;
                note(at, QStringLiteral("%1 has other bytes").arg(path), &damaged, it.value());
            } else {
                note(path, QStringLiteral("%1 is lost").arg(path), &lost, it.value());
            }
            continue;
        }
        if (!cut.contains(path))
            note(path, QStringLiteral("%1 is lost").arg(path), &lost, it.value());
        else if (cut.value(path) != it.value() && cut.value(path) != reference.value(path))
            note(path, QStringLiteral("%1 is neither its old nor its new self").arg(path), &damaged,
                 it.value());
    }
    for (auto it = cut.cbegin(); it != cut.cend(); ++it) {
        const QString &path = it.key();
        const int known = qMax(countBefore.value(it.value()), countRef.value(it.value()));
        if (known > 0 && countCut.value(it.value()) > known && isSong(path)) {
            note(path, QStringLiteral("%1 is at two places").arg(path), &damaged, it.value());
            countCut[it.value()] = known; // once per song
        }
        if (known > 0 || isTemporary(path) || isPlaylist(path) || isRunRecord(path))
            continue;
        if (path.compare(ImportFile, Qt::CaseInsensitive) == 0) {
            // Written whole and renamed over the old one: a mix is the rename's, as above.
            if (insideFlush)
                *fsWrong << QStringLiteral("the import file is mixed");
            else
                wrong << QStringLiteral("the import file is cut short or mixed");
            continue;
        }
        note(path, QStringLiteral("%1 holds bytes that were never there (half written)").arg(path),
             isSong(path) ? &damaged : &told, it.value());
    }
    tally->songsLost += lost;
    tally->songsDamaged += damaged;
    // What the program said was done is on the disk.
    if (reportedDone && cut != reference)
        wrong << QStringLiteral("reported done, yet: ") + differences(reference, cut);
    return wrong;
}

// Where each file of `before` is in `now`, for telling one cut in full: how many are at their old
// place and at the uncut run's, and each one that is elsewhere, lost or changed.
QString whereabouts(const Files &before, const Files &reference, const Files &now)
{
    QHash<QByteArray, QStringList> placesNow;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        placesNow[it.value()] << it.key();
    int atOld = 0, atNew = 0;
    QStringList other;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (isTemporary(it.key()) || isRunRecord(it.key()))
            continue;
        const QString newPlace = reference.key(it.value());
        const QStringList places = placesNow.value(it.value());
        if (places == QStringList {it.key()})
            ++atOld;
        else if (!newPlace.isEmpty() && places == QStringList {newPlace})
            ++atNew;
        else if (places.isEmpty())
            other << QStringLiteral("%1 (uncut: %2): %3")
                             .arg(it.key(), newPlace.isEmpty() ? "-" : newPlace,
                                  now.contains(it.key()) ? "other bytes" : "gone");
        else
            other << QStringLiteral("%1 (uncut: %2) at %3")
                             .arg(it.key(), newPlace.isEmpty() ? "-" : newPlace, places.join(", "));
    }
    return QStringLiteral("%1 at the old place, %2 at the uncut run's, %3 else:\n  ")
                   .arg(atOld)
                   .arg(atNew)
                   .arg(other.size())
            + other.mid(0, 80).join("\n  ");
}

// What the next run missed beyond the files a cut among the writes of a flush lost or cut short
// (`fsBytes`: their bytes, whole and as the cut left them): empty when it ended where the uncut
// run did once those are left out, and every sentence of what it could not do names one of them.
QString beyondWhatTheFileSystemLost(const Operation &op, const QString &volume, const Files &before,
                                    const Files &reference, const Files &recovered, int cut,
                                    const Outcome &next, const QSet<QByteArray> &fsBytes)
{
    QSet<QString> places;
    const auto without = [&](const Files &files) {
        Files out;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (fsBytes.contains(it.value()))
                places << it.key();
            else
                out.insert(it.key(), it.value());
        }
        return out;
    };
    Files b = without(before), r = without(reference), got = without(recovered);
    // A song's companions (its lyrics, under its name with another suffix) follow it into its
    // subfolder; with the song gone, they stay where they are.
    QSet<QString> gone;
    for (const QString &place : qAsConst(places))
        if (isSong(place))
            gone << QFileInfo(place).completeBaseName();
    for (Files *files : {&b, &r, &got})
        for (auto it = files->begin(); it != files->end();)
            it = gone.contains(QFileInfo(it.key()).completeBaseName()) ? files->erase(it)
                                                                       : std::next(it);
    // The import file and the playlists are made anew from the songs there are, and some are
    // gone: they cannot be the uncut run's.
    for (Files *files : {&b, &r, &got})
        for (auto it = files->begin(); it != files->end();)
            it = isPlaylist(it.key()) || it.key().compare(ImportFile, Qt::CaseInsensitive) == 0
                    ? files->erase(it)
                    : std::next(it);
    const QString rest = op.checkRecovered(volume, b, r, got, cut);
    if (!rest.isEmpty() || next.done)
        return rest;
    // The sentences of what could not be done are indented; the lists of names are quoted.
    bool any = false;
    for (const QString &line : next.err.split('\n')) {
        if (!line.startsWith(QLatin1String("  ")) || line.startsWith(QLatin1String("  \"")))
            continue;
        any = true;
        // "<path> is gone since the run ...", "<path> cannot go back ...": the path is such a
        // file, or a folder holding one.
        const QString subject = line.trimmed().section(QRegularExpression(" is | cannot "), 0, 0);
        bool named = false;
        for (const QString &place : qAsConst(places))
            named = named || line.contains(place) || place.startsWith(subject + '/');
        if (!named)
            return line.trimmed();
    }
    return any ? QString() : QStringLiteral("it failed and did not say why");
}

QString defaultRecovered(const QString &, const Files &, const Files &reference,
                         const Files &recovered, int)
{
    return recovered == reference ? QString() : differences(reference, recovered);
}

// A song file of `bytes` bytes whose content tells it apart from every other.
QByteArray songBytes(int bytes, int seed)
{
    return noise(bytes, seed);
}

bool writeInto(const QString &volume, const QString &relative, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(volume + '/' + relative).absolutePath());
    QFile f(volume + '/' + relative);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The player applies what stands in LiranoUpdate at its next start: the old update, the whole new
// one, or none, never a part.
QString placedUpdate(const Files &before, const Files &reference, const Files &cut)
{
    const Files now = below(cut, "LiranoUpdate/");
    if (now.isEmpty() || now == below(before, "LiranoUpdate/")
        || now == below(reference, "LiranoUpdate/"))
        return QString();
    return QStringLiteral("a part of an update is placed: ") + QStringList(now.keys()).join(", ");
}

void addSystemFiles(const QString &volume)
{
    PlayerVolume::onFolder(volume).addSystemFiles();
}

} // namespace

class TstFaultsCut : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void deviceLosesWhatWasNotFlushed();
    void series_data();
    void series();

private:
    Operation operation(const QString &name);
    Tally runSeries(const Operation &op);
    TestHttpServer server;
    QTemporaryDir work;
    QString dropSource; // the folder and songs a drop takes from the computer
    Files newSystem; // the system a reinstallation puts on the player (SHA-1s)
    QString backup; // the backup a restore copies back
};

void TstFaultsCut::initTestCase()
{
    const QString why = CutDevice::unavailableReason();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    if (!QFileInfo(Lirano4Cli::binary()).isExecutable())
        QSKIP("the lirano4 tool is not built");
    if (QStandardPaths::findExecutable("unar").isEmpty())
        QSKIP("unar is not installed (scripts/install-deps.sh)");
    QVERIFY(server.isListening());
    QVERIFY(work.isValid());

    // The update package: the usual one and a bigger file, so its copy spans many writes.
    QMap<QString, QByteArray> package = updatePackageFiles();
    package.insert("LiranoUpdate/Firmware.bin", noise(900 * 1024, 41));
    const QString zip = work.path() + "/update.zip";
    QVERIFY(makeZip(zip, package));
    server.serveFile(UpdatePath, zip);
    // The full system: the usual archive and a data folder, so its copy spans many writes.
    QMap<QString, QByteArray> system = systemArchiveFiles();
    for (int i = 0; i < 40; ++i)
        system.insert(QStringLiteral("System/Data/F%1.bin").arg(i, 2, 10, QLatin1Char('0')),
                      noise(16000, 600 + i));
    for (auto it = system.cbegin(); it != system.cend(); ++it)
        newSystem.insert(it.key(),
                         QCryptographicHash::hash(it.value(), QCryptographicHash::Sha1).toHex());
    const QString systemZip = work.path() + "/system.zip";
    QVERIFY(makeZip(systemZip, system));
    server.serveFile(SystemPath, systemZip);

    dropSource = work.path() + "/computer";
    for (int i = 0; i < 10; ++i)
        QVERIFY(writeInto(dropSource, QStringLiteral("Album/Track %1.mp3").arg(i),
                          songBytes(150 * 1024 + i * 977, 100 + i)));
    QVERIFY(writeInto(dropSource, "Album/Live/Encore.mid", songBytes(40 * 1024, 120)));
    for (int i = 0; i < 3; ++i)
        QVERIFY(writeInto(dropSource, QStringLiteral("Single %1.mp3").arg(i),
                          songBytes(200 * 1024 + i, 130 + i)));

    backup = work.path() + "/backup";
    for (int i = 0; i < 8; ++i)
        QVERIFY(writeInto(backup, QStringLiteral("Rock/Song %1.mp3").arg(i),
                          songBytes(120 * 1024 + i * 313, 200 + i)));
    QVERIFY(writeInto(backup, "Ballate/Sera.kar", songBytes(30 * 1024, 220)));
    QVERIFY(writeInto(backup, "System/Playlist/Serata.pls", "\\sdmemory\\Rock\\Song 1.mp3^x\r\n"));
}

// The device itself: a file written and flushed before the cut is there whole after it; one only
// written (in the computer's memory) is gone; one written after the cut never arrives.
void TstFaultsCut::deviceLosesWhatWasNotFlushed()
{
    const QString golden = work.path() + "/self.img";
    QVERIFY(CutDevice::makeImage(golden, 16, [](const QString &) { return true; }));
    CutDevice dev(golden);
    QVERIFY2(dev.isValid(), qPrintable(dev.error()));
    const QByteArray kept = noise(300 * 1024, 1), cached = noise(300 * 1024, 2);
    {
        QFile f(dev.volumePath() + "/kept.bin");
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(kept), qint64(kept.size()));
        QVERIFY(f.flush());
        QCOMPARE(::fsync(f.handle()), 0);
        // The new name too: the folder's entry is the file system's to write out.
        const int folder = ::open(QFile::encodeName(dev.volumePath()).constData(), O_RDONLY);
        QCOMPARE(::fsync(folder), 0);
        ::close(folder);
    }
    const CutDevice::Counts flushed = dev.counts();
    QVERIFY(flushed.writes > 0 && flushed.flushes > 0);
    QVERIFY(dev.cutAfterWrites(0));
    {
        QFile f(dev.volumePath() + "/cached.bin");
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(cached), qint64(cached.size()));
    }
    const CutDevice::Repair fsck = dev.pull();
    QVERIFY2(fsck.repaired(), qPrintable(fsck.output));
    QVERIFY2(dev.plugBack(true), qPrintable(dev.error()));
    QFile k(dev.volumePath() + "/kept.bin");
    QVERIFY(k.open(QIODevice::ReadOnly));
    QCOMPARE(k.readAll(), kept);
    QFile c(dev.volumePath() + "/cached.bin");
    QVERIFY2(!c.exists() || c.size() == 0, "bytes written after the cut reached the device");
}

Operation TstFaultsCut::operation(const QString &name)
{
    Operation op;
    op.name = name;
    op.checkRecovered = defaultRecovered;
    const QString base = server.baseUrl();
    if (name == "drop") {
        op.fill = [](const QString &volume) {
            addSystemFiles(volume);
            return writeInto(volume, "Pop/Old.mp3", songBytes(90 * 1024, 1))
                    && writeInto(volume, "Album/Track 3.mp3", songBytes(20 * 1024, 2));
        };
        // The transfer page's copy, in this process: a folder and three songs dropped on the
        // root; a song already there is kept (as "No to all" answers).
        const QString source = dropSource;
        const auto drop = [source](const QString &volume) {
            TransferCopy copy;
            copy.askOverwrite = [](const QString &) { return TransferCopy::AnswerNoToAll; };
            copy.setDrive(volume + '/');
            copy.copyItem(source + "/Album", volume);
            for (int i = 0; i < 3; ++i)
                copy.copyItem(source + QStringLiteral("/Single %1.mp3").arg(i), volume);
            Outcome o;
            o.done = copy.finishDrop() && copy.failedCount == 0 && !copy.driveLost;
            o.exitCode = o.done ? 0 : 1;
            o.err = copy.failedFiles.join('\n');
            return o;
        };
        op.run = [drop](const QString &volume, const QString &, CutDevice *) {
            return drop(volume);
        };
        op.recover = [drop](const QString &volume, const QString &, int) { return drop(volume); };
    } else if (name == "optimize") {
        op.fill = [](const QString &volume) {
            SongArchive::Layout layout;
            layout.bigFolderSongs = 1004;
            layout.otherSongs = 24;
            return SongArchive::build(volume, layout) > 0;
        };
        op.run = [](const QString &volume, const QString &root, CutDevice *device) {
            return lirano4({"optimize", volume}, root, device);
        };
        // Turns: the next optimizer run finishes the job, or the user takes the run back.
        op.recover = [](const QString &volume, const QString &root, int cut) {
            if (cut % 2 == 0)
                return lirano4({"optimize", volume}, root);
            Outcome o = lirano4({"undo", volume}, root);
            // Nothing to take back is no failure: the run had not begun to change the disk.
            if (o.exitCode == 1 && o.err.contains("no record", Qt::CaseInsensitive))
                o.done = true;
            return o;
        };
        op.checkRecovered = [](const QString &volume, const Files &before, const Files &reference,
                               const Files &got, int cut) {
            if (cut % 2 == 0)
                return defaultRecovered(volume, before, reference, got, cut);
            // Taken back: every song at its old place with its old bytes, and nothing
            // else.
            Files songsBefore, songsNow;
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                if (isSong(it.key()))
                    songsBefore.insert(it.key(), it.value());
            for (auto it = got.cbegin(); it != got.cend(); ++it)
                if (isSong(it.key()))
                    songsNow.insert(it.key(), it.value());
            QStringList wrong;
            if (songsNow != songsBefore)
                wrong << differences(songsBefore, songsNow);
            for (auto it = got.cbegin(); it != got.cend(); ++it)
                if (isTemporary(it.key()))
                    wrong << QStringLiteral("temporary %1 left").arg(it.key());
            return wrong.join("; ");
        };
    } else if (name == "undo") {
        // The player as a finished optimizer run left it; the undo takes that run back.
        op.fill = [](const QString &volume) {
            SongArchive::Layout layout;
            layout.bigFolderSongs = 1004;
            layout.otherSongs = 24;
            if (SongArchive::build(volume, layout) <= 0)
                return false;
            return lirano4({"optimize", volume}, QFileInfo(volume).absolutePath()).done;
        };
        op.run = [](const QString &volume, const QString &root, CutDevice *device) {
            return lirano4({"undo", volume}, root, device);
        };
        // Run again, it finishes what the cut left, or finds nothing left to take back.
        op.recover = [](const QString &volume, const QString &root, int) {
            Outcome o = lirano4({"undo", volume}, root);
            if (o.exitCode == 1 && o.err.contains("nothing to take back"))
                o.done = true;
            return o;
        };
    } else if (name == "restore") {
        op.fill = [](const QString &volume) {
            addSystemFiles(volume);
            return writeInto(volume, "Rock/Song 2.mp3", songBytes(60 * 1024, 300))
                    && writeInto(volume, "Pop/Mine.mp3", songBytes(70 * 1024, 301));
        };
        const QString from = backup;
        op.run = [from](const QString &volume, const QString &root, CutDevice *device) {
            return lirano4({"restore", volume, from}, root, device);
        };
        op.recover = [from](const QString &volume, const QString &root, int) {
            return lirano4({"restore", volume, from}, root);
        };
    } else if (name == "tag") {
        op.fill = [](const QString &volume) {
            addSystemFiles(volume);
            const QByteArray tag
                    = songbytes::id3Tag({songbytes::id3TextFrame("TIT2", 0, "Volare"),
                                         songbytes::id3TextFrame("TPE1", 0, "Modugno")});
            return writeInto(volume, "Pop/Volare.mp3", tag + songbytes::mpegAudio(600 * 1024))
                    && writeInto(volume, "Pop/Other.mp3", songBytes(50 * 1024, 400));
        };
        const auto tag = [](const QString &volume, const QString &root, CutDevice *device) {
            return lirano4({"tag", volume + "/Pop/Volare.mp3", "--title", "Nel blu dipinto di blu",
                            "--artist", "Domenico Modugno"},
                           root, device);
        };
        op.run = tag;
        op.recover = [tag](const QString &volume, const QString &root, int) {
            return tag(volume, root, nullptr);
        };
        // Tagged again, the song need not come out byte for byte as the first time: it must
        // carry the new fields, and everything else be as the uncut run left it.
        op.checkRecovered = [](const QString &volume, const Files &, const Files &reference,
                               const Files &got, int) {
            Files others = got, want = reference;
            others.remove("Pop/Volare.mp3");
            want.remove("Pop/Volare.mp3");
            QStringList wrong;
            if (others != want)
                wrong << differences(want, others);
            const Outcome info = lirano4({"info", volume + "/Pop/Volare.mp3"}, volume);
            if (!info.done || !info.out.contains("\"title\":\"Nel blu dipinto di blu\"")
                || !info.out.contains("\"artist\":\"Domenico Modugno\""))
                wrong << QStringLiteral("the song does not carry its new fields: ") + info.out;
            return wrong.join("; ");
        };
    } else if (name == "reinstall") {
        // The advanced page's reinstallation of the system, in this process: the old system's
        // folders and start file go, the new ones are copied, then the update is placed. Each run
        // downloads and unpacks the system: fewer cuts in CI.
        op.ciFlushCuts = 1;
        op.ciRandomCuts = 1;
        const auto oldSystem = std::make_shared<Files>();
        op.fill = [oldSystem](const QString &volume) {
            addSystemFiles(volume);
            const bool ok = writeInto(volume, "EFFECTS/Old.wav", noise(60 * 1024, 700))
                    && writeInto(volume, "Rock/Song.mp3", songBytes(80 * 1024, 701));
            *oldSystem = systemPart(take(volume));
            return ok;
        };
        const auto reinstall = [base](const QString &volume) {
            PlayerVolume::onFolder(volume).pointSettingsHere();
            {
                QSettings conf(QStringLiteral("Travox"), QStringLiteral("Lirano4Manager"));
                conf.setValue("Network/DownloadBaseUrl", base);
            }
            ScriptedDialogs dialogs;
            FakeHost host;
            MaintenanceProcedures procs(&host);
            procs.reinstallOpSysOnly();
            // The downloads on the computer go; none made, there is no folder (and QDir of an
            // empty path is the working folder).
            const QString downloads = DownloadManager::downloadFolder();
            if (!downloads.isEmpty())
                QDir(downloads).removeRecursively();
            Outcome o;
            o.done = dialogs.titles() == QStringList {"Fine operazioni"};
            o.exitCode = o.done ? 0 : 1;
            o.err = dialogs.titles().join(", ");
            return o;
        };
        op.run = [reinstall](const QString &volume, const QString &, CutDevice *) {
            return reinstall(volume);
        };
        // The next start checks the system: the old set or the new one, or it says that the
        // system must be reinstalled; the user then reinstalls it.
        const Files wanted = newSystem;
        op.recover = [reinstall, oldSystem, wanted](const QString &volume, const QString &root,
                                                    int) {
            const Outcome check = lirano4({"check", volume}, root);
            const Files now = systemPart(take(volume));
            if (now != *oldSystem && now != wanted && check.exitCode == 0) {
                Outcome o;
                o.err = QStringLiteral("a system neither old nor new, and the check finds it "
                                       "whole: ")
                        + differences(wanted, now);
                return o;
            }
            return reinstall(volume);
        };
    } else if (name == "update") {
        op.fill = [](const QString &volume) {
            addSystemFiles(volume);
            return writeInto(volume, "LiranoUpdate/Stale.bin", noise(200 * 1024, 500))
                    && writeInto(volume, "Rock/Song.mp3", songBytes(80 * 1024, 501));
        };
        op.run = [base](const QString &volume, const QString &root, CutDevice *device) {
            return lirano4({"update", volume}, root, device, base);
        };
        op.recover = [base](const QString &volume, const QString &root, int) {
            return lirano4({"update", volume}, root, nullptr, base);
        };
    }
    if (name == "update" || name == "reinstall")
        op.checkCut = placedUpdate;
    return op;
}

Tally TstFaultsCut::runSeries(const Operation &op)
{
    Tally tally;
    QTemporaryDir dir(work.path() + "/" + op.name + "-XXXXXX");
    const QString golden = dir.path() + "/golden.img";
    QString error;
    if (!CutDevice::makeImage(golden, op.imageMiB, op.fill, &error)) {
        tally.faults << QStringLiteral("the golden image: ") + error;
        return tally;
    }

    // The reference: the run uncut, its end state read through the live mount.
    Files before, reference;
    MovedPlaces moved; // what the run renames between folders, from its record
    qint64 writes = 0, flushes = 0;
    {
        CutDevice dev(golden);
        if (!dev.isValid()) {
            tally.faults << QStringLiteral("the device: ") + dev.error();
            return tally;
        }
        before = take(dev.volumePath());
        moved.addRecords(dev.volumePath());
        const CutDevice::Counts start = dev.counts();
        const Outcome o = op.run(dev.volumePath(), dev.mountRoot(), nullptr);
        if (!o.done) {
            tally.faults << QStringLiteral("the uncut run failed (%1): %2")
                                    .arg(o.exitCode)
                                    .arg(o.err.right(1500));
            return tally;
        }
        reference = take(dev.volumePath());
        moved.addRecords(dev.volumePath());
        const CutDevice::Counts end = dev.counts();
        writes = end.writes - start.writes;
        flushes = end.flushes - start.flushes;
    }
    qInfo().noquote() << QStringLiteral("%1: the uncut run sends %2 writes and %3 flushes")
                                 .arg(op.name)
                                 .arg(writes)
                                 .arg(flushes);

    // The moments: the end, flush boundaries, seeded random numbers of writes.
    QList<Cut> cuts {Cut {Cut::AtEnd, 0}};
    const quint32 seed = quint32(qEnvironmentVariableIntValue("L4_CUT_SEED")) ?: 20240601u;
    QRandomGenerator rng(seed ^ qHash(op.name));
    const bool full = fullSeries();
    const int flushCuts = int(qMin<qint64>(flushes, full ? 120 : op.ciFlushCuts));
    for (int i = 1; i <= flushCuts; ++i) {
        // Evenly over the run (every one where there are few), the first and last included.
        const qint64 k = flushCuts == flushes ? i : qMax<qint64>(1, (flushes * i) / flushCuts);
        cuts << Cut {Cut::AfterFlush, k};
    }
    const int randomCuts = full ? qMax(60, 180 - int(cuts.size())) : op.ciRandomCuts;
    for (int i = 0; i < randomCuts; ++i)
        cuts << Cut {Cut::AfterWrites, qint64(rng.bounded(quint32(qMax<qint64>(1, writes))))};

    // A share of the series, for running several at once.
    int shard = 0, shards = 1;
    const QStringList share = qEnvironmentVariable("L4_CUT_SHARD").split('/');
    if (share.size() == 2 && share.at(1).toInt() > 0) {
        shard = share.at(0).toInt();
        shards = share.at(1).toInt();
    }

    // L4_CUT_AT=i,j,...: those cuts alone, told in full (what the cut left, both runs' output).
    QSet<int> only;
    for (const QString &n : qEnvironmentVariable("L4_CUT_AT").split(',', Qt::SkipEmptyParts))
        only << n.toInt();

    for (int i = 0; i < cuts.size(); ++i) {
        if (i % shards != shard || (!only.isEmpty() && !only.contains(i)))
            continue;
        const Cut &cut = cuts.at(i);
        const QString where = QStringLiteral("%1, cut %2 %3").arg(op.name).arg(i).arg(cut.label());
        ++tally.cuts;
        CutDevice dev(golden);
        if (!dev.isValid()) {
            tally.faults << where + QStringLiteral(": the device: ") + dev.error();
            continue;
        }
        if (cut.kind == Cut::AfterFlush)
            dev.cutAfterFlushes(cut.n);
        else if (cut.kind == Cut::AfterWrites)
            dev.cutAfterWrites(cut.n);
        const Outcome o = op.run(dev.volumePath(), dev.mountRoot(), &dev);
        const bool cutBeforeEnd = dev.hasCut();
        const CutDevice::Repair fsck = dev.pull();
        if (!fsck.repaired() || !dev.plugBack()) {
            ++tally.fileSystem;
            tally.fsCuts << where
                            + QStringLiteral(": fsck.exfat %1/%2: %3 %4")
                                      .arg(fsck.repairStatus)
                                      .arg(fsck.checkStatus)
                                      .arg(fsck.output.right(600), dev.error());
            continue;
        }
        const Files afterCut = take(dev.volumePath());
        if (!only.isEmpty() && !qEnvironmentVariableIsEmpty("L4_CUT_KEEP")) {
            // The cut image as fsck left it, and the golden one, to look into by hand.
            const QString keep = qEnvironmentVariable("L4_CUT_KEEP") + '/' + op.name;
            QFile::copy(golden, keep + "-golden.img");
            QFile::copy(dev.imagePath(), keep + QStringLiteral("-cut%1.img").arg(i));
        }
        QStringList fsWrong;
        QSet<QByteArray> fsBytes;
        QStringList wrong
                = checkCut(before, reference, afterCut, o.done && !cutBeforeEnd,
                           cut.kind == Cut::AfterWrites, moved, &tally, &fsWrong, &fsBytes);
        if (op.checkCut) {
            const QString placed = op.checkCut(before, reference, afterCut);
            if (!placed.isEmpty())
                wrong << placed;
        }
        // The next step on the cut player.
        const Outcome next = op.recover(dev.volumePath(), dev.mountRoot(), i);
        const Files recovered = take(dev.volumePath());
        if (!only.isEmpty())
            qInfo().noquote() << where << "\n--- the run:" << o.exitCode << o.err
                              << "\n--- fsck.exfat -y:" << fsck.output
                              << "\n--- after the cut:" << whereabouts(before, reference, afterCut)
                              << "\n--- the next run:" << next.exitCode << next.err << next.out
                              << "\n--- after it:" << whereabouts(before, reference, recovered);
        const QString notBack
                = op.checkRecovered(dev.volumePath(), before, reference, recovered, i);
        if (!next.done || !notBack.isEmpty()) {
            const QString what = QStringLiteral("the next run (exit %1) did not recover: %2 %3")
                                         .arg(next.exitCode)
                                         .arg(notBack, next.err.right(800));
            // What the file system lost, no next run can bring back: the file system's, when
            // the next run reached the uncut run's end in all else, and what it could not take
            // back (if anything) is those files.
            const QString beyond = fsWrong.isEmpty() || !wrong.isEmpty()
                    ? QString()
                    : beyondWhatTheFileSystemLost(op, dev.volumePath(), before, reference,
                                                  recovered, i, next, fsBytes);
            if (!fsWrong.isEmpty() && wrong.isEmpty() && beyond.isEmpty()) {
                ++tally.fsNotRecovered;
                fsWrong << what;
            } else if (wrong.isEmpty() && next.err.contains("Input/output error")) {
                // The file system fails a request on the volume fsck.exfat has just called
                // repaired: damaged beyond what fsck repairs.
                ++tally.fileSystem;
                tally.fsCuts << where + QStringLiteral(": an I/O error after the repair: ") + what;
            } else {
                ++tally.notRecovered;
                wrong << what
                                + (beyond.isEmpty() ? QString()
                                                    : QStringLiteral(" (beyond what the file "
                                                                     "system lost: %1)")
                                                              .arg(beyond));
            }
        }
        if (!fsWrong.isEmpty())
            tally.fsCuts << where + QStringLiteral(": ") + fsWrong.join(QStringLiteral("; "));
        if (!wrong.isEmpty())
            tally.faults << where
                            + QStringLiteral(" (the run said %1): ")
                                      .arg(o.done ? "done" : QString::number(o.exitCode))
                            + wrong.join(QStringLiteral("; "));
        dev.eject();
    }
    return tally;
}

void TstFaultsCut::series_data()
{
    QTest::addColumn<QString>("name");
    const QStringList only = qEnvironmentVariable("L4_CUT_ONLY").split(',', Qt::SkipEmptyParts);
    for (const char *name : {"drop", "optimize", "restore", "tag", "update", "undo", "reinstall"})
        if (only.isEmpty() || only.contains(name))
            QTest::newRow(name) << QString::fromLatin1(name);
}

void TstFaultsCut::series()
{
    QFETCH(QString, name);
    QElapsedTimer timer;
    timer.start();
    const Tally t = runSeries(operation(name));
    // One row for the series' table, and what broke, cut by cut.
    qInfo().noquote() << QStringLiteral("CUTS|%1|%2|%3|%4|%5|%6|%7|%8|%9")
                                 .arg(name)
                                 .arg(t.cuts)
                                 .arg(t.songsLost)
                                 .arg(t.songsDamaged)
                                 .arg(t.notRecovered)
                                 .arg(t.fsLost)
                                 .arg(t.fsDamaged)
                                 .arg(t.fsNotRecovered)
                                 .arg(t.fileSystem)
                    + QStringLiteral("|%1").arg(timer.elapsed() / 1000.0, 0, 'f', 1);
    for (const QString &f : t.fsCuts)
        qWarning().noquote() << "the file system's:" << f;
    for (const QString &f : t.faults)
        qWarning().noquote() << f;
    QVERIFY2(t.faults.isEmpty(),
             qPrintable(QStringLiteral("%1 of %2 cuts broke a promise; the first: %3")
                                .arg(t.faults.size())
                                .arg(t.cuts)
                                .arg(t.faults.value(0))));
}

// The offscreen platform plugin of Qt 5 never frees its screen; that is not ours to report.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    TstFaultsCut test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faults_cut.moc"
