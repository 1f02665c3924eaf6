#ifndef RUNJOURNAL_H
#define RUNJOURNAL_H

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

class ArchiveOptimizer;

// The run's journal, at the root of the drive while moves are in flight: the moves of files that
// playlists name ("M", from, to) and the folder being split ("S", folder, holding). A run that
// dies leaves it for the next run, which finishes the job (recoverInterruptedRun). Its lines are
// checked before they are used: a line naming anything outside the drive or through a link is
// dropped.
class RunJournal
{
public:
    explicit RunJournal(ArchiveOptimizer &run) : m_run(run) { }

    static QString fileName() { return QStringLiteral(".l4optimizer.journal"); }

    // A new run: nothing is kept from the last one.
    void reset();
    // Noted before the rename: a run that dies right after it still knows where the file went.
    void noteMove(const QString &from, const QString &to) { write('M', from, to); }
    // A folder is set aside in `holding` until its songs are in the rebuilt folder; the journal
    // stays until splitEnded().
    void noteSplit(const QString &folder, const QString &holding);
    void splitEnded() { m_splitHolding.clear(); }
    // Something the journal speaks of could not be finished: the next run tries again.
    void keep() { m_keep = true; }
    // Removed once nothing in flight needs it: no split under way and nothing left to finish.
    void clearUnlessNeeded();
    void close();

    // A place named by a journal field (percent-encoded, relative to the drive): inside the
    // drive, not the drive itself, reached through no link. False, with *why, otherwise.
    bool journalPlace(const QByteArray &field, QString *path, QString *why);
    // Finishes what a dead run left: temporaries of its writes removed, half-split folders
    // rebuilt from their holding folders, and the playlists made to name each moved file where
    // it is now.
    void recoverInterruptedRun();

private:
    // Every file a playlist may name, from its first place to each place it was sent to.
    class Chains
    {
    public:
        void moved(const QString &from, const QString &to);
        const QVector<QStringList> &all() const { return m_chains; }

    private:
        QVector<QStringList> m_chains;
        QHash<QString, int> m_at; // folded current place -> chain
    };

    void write(char kind, const QString &a, const QString &b);
    void clear();
    // The journal's contents, or false when there is none (or it is not one of ours).
    bool readJournal(QByteArray *content);
    // The lines that pass the checks: moves into *chains, half splits into *halfSplit (folder,
    // holding, ...).
    void readLines(const QByteArray &content, Chains *chains, QStringList *halfSplit);
    bool putBackHalfSplit(const QString &folder, const QString &holding, Chains *chains);
    bool relinkPlaylists(const Chains &chains);
    QString relativeToDrive(const QString &path) const;

    ArchiveOptimizer &m_run;
    bool m_keep = false;
    QString m_splitHolding; // the holding folder of the split in hand
};

#endif // RUNJOURNAL_H
