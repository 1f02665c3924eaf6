#ifndef IMPORTDIFF_H
#define IMPORTDIFF_H

#include <QString>
#include <QStringList>
#include <QVector>

// Which songs on the disk the player does not know and which known songs are gone. Paths are
// compared whole and without regard to case (the player's disk is exFAT), through hash sets, so
// the work grows linearly with the number of songs. The list orders are left as they are.
class ImportDiff
{
public:
    ImportDiff(const QStringList &knownPaths, const QStringList &diskPaths);

    // diskPaths[i] is not among the known paths.
    bool isNew(int diskIndex) const { return m_new.at(diskIndex); }
    // knownPaths[i] is not among the disk paths.
    bool isGone(int knownIndex) const { return m_gone.at(knownIndex); }

    int newCount() const { return m_newCount; }
    int goneCount() const { return m_goneCount; }

    // The form two paths share exactly when they are equal without regard to case.
    static QString key(const QString &path) { return path.toCaseFolded(); }

private:
    QVector<bool> m_new;
    QVector<bool> m_gone;
    int m_newCount = 0;
    int m_goneCount = 0;
};

#endif // IMPORTDIFF_H
