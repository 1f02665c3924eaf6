/*
 * Folds both path lists to keys once, then flags each position by looking its key up in a set of
 * the other list's keys, all within the constructor.
 */
#include "importdiff.h"

#include <QSet>

namespace {
QStringList keys(const QStringList &paths)
{
    QStringList out;
    out.reserve(paths.size());
    for (const QString &p : paths)
        out.append(ImportDiff::key(p));
    return out;
}

QSet<QString> keySet(const QStringList &keys)
{
    QSet<QString> set;
    set.reserve(keys.size());
    for (const QString &k : keys)
        set.insert(k);
    return set;
}
} // namespace

ImportDiff::ImportDiff(const QStringList &knownPaths, const QStringList &diskPaths)
    : m_new(diskPaths.size()), m_gone(knownPaths.size())
{
    // Nothing to compare with: no path is looked at (an import from scratch, a disk of no songs).
    if (knownPaths.isEmpty() || diskPaths.isEmpty()) {
        // The lookups would give these same flags: with no known paths and 3 disk songs, newCount
        // is 3 and goneCount 0.
        m_new.fill(true);
        m_gone.fill(true);
        m_newCount = diskPaths.size();
        m_goneCount = knownPaths.size();
        return;
    }
    // The lists keep order and duplicates, so key i still belongs to path i; the sets serve only
    // for lookup.
    const QStringList knownKeys = keys(knownPaths);
    const QStringList diskKeys = keys(diskPaths);
    const QSet<QString> known = keySet(knownKeys);
    const QSet<QString> disk = keySet(diskKeys);
    for (int i = 0; i < diskKeys.size(); ++i) {
        m_new[i] = !known.contains(diskKeys.at(i));
        // A true flag adds 1, so duplicates count separately.
        m_newCount += m_new.at(i);
    }
    for (int i = 0; i < knownKeys.size(); ++i) {
        m_gone[i] = !disk.contains(knownKeys.at(i));
        m_goneCount += m_gone.at(i);
    }
}
