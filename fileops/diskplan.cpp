/*
 * Keeps planned changes to a folder tree in memory, as nodes keyed by relative path, and answers
 * what a path will be once they are applied; the disk itself is not touched. resolve looks up one
 * path, changedIn the direct children of a folder. The changing methods read what they need of the
 * old state before dropping the nodes below a path and setting its new one.
 */
#include "diskplan.h"

#include <QVector>

namespace {

QString parentOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

QString leafOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

DiskPlan::Place DiskPlan::resolve(const QString &relative) const
{
    Place place;
    if (m_nodes.isEmpty() || relative.isEmpty()) {
        place.real = relative;
        return place;
    }
    // The nearest node at the path or above it decides.
    QString at = relative;
    for (;;) {
        const auto it = m_nodes.constFind(at);
        if (it != m_nodes.cend()) {
            if (at == relative) {
                place.kind = it->kind;
                place.real = it->real;
                place.bytes = it->bytes;
            } else if (it->kind == Unchanged) {
                // With "a" unchanged but really at "x", "a/b/c.mp3" finds no node until "a" and
                // gives "x" + "/b/c.mp3".
                place.real = it->real + relative.mid(at.size());
            } else {
                place.kind = Gone; // only what the plan put there is below a made or gone one
            }
            return place;
        }
        const int slash = at.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        at.truncate(slash);
    }
    place.real = relative;
    return place;
}

void DiskPlan::set(const QString &relative, const Node &node)
{
    m_nodes.insert(relative, node);
    // changedIn finds names only through this index, so each node must be entered here too; a
    // top-level path goes under the empty parent.
    m_children[parentOf(relative)].insert(leafOf(relative));
}

void DiskPlan::dropBelow(const QString &relative)
{
    // The slash keeps "ab" out when "a" is dropped. The node of `relative` itself stays, for the
    // caller to replace.
    const QString prefix = relative + QLatin1Char('/');
    auto it = m_nodes.lowerBound(prefix);
    while (it != m_nodes.end() && it.key().startsWith(prefix)) {
        m_children.remove(it.key());
        it = m_nodes.erase(it);
    }
    m_children.remove(relative);
}

void DiskPlan::moved(const QString &from, const QString &to)
{
    const Place source = resolve(from);
    // The nodes below `from` go along: where their entries really are does not change.
    const QString fromPrefix = from + QLatin1Char('/');
    // Copied out first, because dropBelow(from) erases them: "a/x.mp3" is kept as "x.mp3" and set
    // again as "b/x.mp3" when "a" moves to "b".
    QVector<QPair<QString, Node>> below;
    for (auto it = m_nodes.lowerBound(fromPrefix);
         it != m_nodes.cend() && it.key().startsWith(fromPrefix); ++it)
        below.append({it.key().mid(fromPrefix.size()), it.value()});
    dropBelow(from);
    dropBelow(to);
    Node node;
    node.kind = source.kind;
    node.real = source.real;
    node.bytes = source.bytes;
    set(to, node);
    for (const auto &b : qAsConst(below))
        set(to + QLatin1Char('/') + b.first, b.second);
    // The Gone node left at `from` stops resolve from falling back to the entry still on the disk.
    removed(from);
}

void DiskPlan::removed(const QString &relative)
{
    dropBelow(relative);
    Node node;
    node.kind = Gone;
    set(relative, node);
}

void DiskPlan::madeFolder(const QString &relative)
{
    dropBelow(relative);
    Node node;
    node.kind = NewFolder;
    set(relative, node);
}

void DiskPlan::wrote(const QString &relative, const QByteArray &bytes)
{
    const Place before = resolve(relative);
    Node node;
    node.kind = Written;
    // Rewriting keeps the place of the entry first found on disk, also after a move; over a Gone
    // or NewFolder node there is none to keep.
    if (before.kind == Unchanged || before.kind == Written)
        node.real = before.real;
    node.bytes = bytes;
    dropBelow(relative);
    set(relative, node);
}

QHash<QString, DiskPlan::Place> DiskPlan::changedIn(const QString &folder) const
{
    QHash<QString, Place> out;
    const auto names = m_children.constFind(folder);
    if (names == m_children.cend())
        return out;
    const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
    for (const QString &name : *names) {
        const auto it = m_nodes.constFind(prefix + name);
        // A name can outlive its node: dropBelow("a") erases "a/b/c" but leaves "c" listed under
        // "a/b" when "a/b" has no node.
        if (it == m_nodes.cend())
            continue;
        Place p;
        p.kind = it->kind;
        p.real = it->real;
        p.bytes = it->bytes;
        out.insert(name, p);
    }
    return out;
}
