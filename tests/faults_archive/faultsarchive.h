#ifndef FAULTSARCHIVE_H
#define FAULTSARCHIVE_H

#include "support/exfatvolume.h"
#include "support/playervolume.h"
#include "support/songarchive.h"
#include "support/testvolume.h"
#include "transfer/transfer.h"

#include <memory>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// Faults on the player's disk (full, pulled out, read-only, the program killed, STOP), bad
// names and tags, and a hostile drive (a forged journal, links, names that cannot be read), for the
// transfer, the optimizer and the song-database step. Each case runs the real operation, injects
// the fault and checks by content hash that nothing the user had is lost or cut, that the fault was
// told plainly, and that a later run finishes the job.
class TestFaultsArchive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // tst_killed.cpp
    void killedOptimizeRuns_data();
    void killedOptimizeRuns();

    // tst_undo.cpp
    void killedRunsUndone_data();
    void killedRunsUndone();

    // tst_unplug.cpp
    void unplugDuringCopy();
    void unplugDuringDelete();
    void unplugDuringOptimizerStep_data();
    void unplugDuringOptimizerStep();

    // tst_diskfull.cpp
    void diskFullDuringCopy();
    void diskFullDuringOptimizer();
    void diskFullRewritingPlaylist();
    void diskFullWritingImportFile();

    // tst_readonly.cpp
    void readOnlyVolume_data();
    void readOnlyVolume();
    void lockedFiles();

    // tst_stop.cpp
    void stopAtEveryCheckpoint_data();
    void stopAtEveryCheckpoint();

    // tst_badinput.cpp
    void refusedNamesInDroppedFiles();
    void longNamesCollide_data();
    void longNamesCollide();
    void strangeTags();
    void longNamesInDatabaseStep_data();
    void longNamesInDatabaseStep();

    // tst_hostile.cpp
    void forgedJournalLines_data();
    void forgedJournalLines();
    void linkedTargetFolders_data();
    void linkedTargetFolders();
    void undecodableNames_data();
    void undecodableNames();

private:
    // The transfer page on a drive, and a drop of `urls` on its drop zone (waits for the copy).
    Transfer *openTransfer(const QString &drivePath);
    bool dropOnZone(const QList<QUrl> &urls);
    bool selectInTable(const QStringList &names);
    std::unique_ptr<Transfer> transferPage;
};

// One run of the real lirano4 (tst_killed.cpp).
struct KilledRun
{
    bool finished = false; // ended by itself (not killed)
    int exitCode = -1;
    QByteArray err;
};
// `lirano4 ARGS`; killed (SIGKILL) `delayMs` after start, or `delayMs` after `label` showed on
// stderr, when those are given.
KilledRun runLirano4(const QStringList &args, const QString &label = QString(), int delayMs = -1);
// The archive every killed run starts from, built once (one big folder or two).
QString templateArchive(bool twoBigFolders);

// Fills a volume to its last cluster with "System/filler.bin", then frees `leaveBytes` again.
bool fillDisk(const QString &volume, qint64 leaveBytes);
// Copies a folder's content with `cp -a` (much faster than file by file from the test).
bool copyTree(const QString &from, const QString &to);
// Log lines captured since the last clearLog(), debug ones included.
QStringList capturedLog();
void clearLog();
bool logHas(const QString &text);

#endif // FAULTSARCHIVE_H
