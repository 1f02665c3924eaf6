/*
 * Keeps a sorted map from planned paths to nodes and tells what is at a path by walking up from it
 * to the nearest node. Nothing here checks that a change is possible: the caller does that before
 * it records one. A change drops the nodes below the path it sets, as an old one would still
 * answer there. Beside the map, listings of the disk's folders are packed into byte arrays under
 * their real paths; the real place that resolve() gives is the key for asking them.
 */
#include "diskplan.h"

#include <QFile>
#include <QVector>

#include <algorithm>
#include <cstring>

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

// A name as it is compared without regard to letter case (composed first: some disks compose
// the names they are given).
uint foldedHash(const QString &name)
{
    return qHash(name.normalized(QString::NormalizationForm_C).toCaseFolded());
}

} // namespace

DiskPlan::Place DiskPlan::resolve(const QString &relative) const
{
    Place place;
    // The root is always itself, so the walk upwards can stop at the last slash.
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
                place.real = realOf(at, *it);
                place.bytes = it->bytes;
            } else if (it->kind == Unchanged) {
                // A moved folder carries its contents. With A/x moved to B/x, B/x/s.mp3 finds the
                // node B/x, whose real place is A/x, and adds the rest of the path, slash
                // included: A/x/s.mp3.
                const QString above = realOf(at, *it);
                place.real.reserve(above.size() + relative.size() - at.size());
                place.real += above;
                place.real += QStringRef(&relative, at.size(), relative.size() - at.size());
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

QString DiskPlan::realOf(const QString &relative, const Node &node)
{
    if (!node.keepsName)
        return node.real;
    const QStringRef leaf(&relative, relative.lastIndexOf(QLatin1Char('/')) + 1,
                          relative.size() - relative.lastIndexOf(QLatin1Char('/')) - 1);
    // The entry really is in the root, so there is no folder to put before its name.
    if (node.real.isEmpty())
        return leaf.toString();
    QString real;
    real.reserve(node.real.size() + 1 + leaf.size());
    real += node.real;
    real += QLatin1Char('/');
    real += leaf;
    return real;
}

void DiskPlan::set(const QString &relative, const Node &node)
{
    m_nodes.insert(relative, node);
}

void DiskPlan::dropBelow(const QString &relative)
{
    // The slash keeps neighbours out: "A/" matches A/x but not "A b". The map is sorted, so the
    // matching keys stand together and the first other key ends the loop.
    const QString prefix = relative + QLatin1Char('/');
    auto it = m_nodes.lowerBound(prefix);
    while (it != m_nodes.end() && it.key().startsWith(prefix))
        it = m_nodes.erase(it);
}

void DiskPlan::moved(const QString &from, const QString &to)
{
    // Resolved before the nodes change: afterwards `from` is Gone and its real place can no longer
    // be told.
    const Place source = resolve(from);
    // The nodes below `from` go along: where their entries really are does not change.
    const QString fromPrefix = from + QLatin1Char('/');
    QVector<QPair<QString, Node>> below;
    // Copied out before dropBelow() erases them. A node that keeps its name stays right under the
    // new key, since only the part of the path above that name changes.
    for (auto it = m_nodes.lowerBound(fromPrefix);
         it != m_nodes.cend() && it.key().startsWith(fromPrefix); ++it)
        below.append({it.key().mid(fromPrefix.size()), it.value()});
    dropBelow(from);
    dropBelow(to);
    Node node;
    node.kind = source.kind;
    node.bytes = source.bytes;
    // Most moves keep the name (into My Songs, a split's subfolders): the node then names only
    // the folder the entry really is in, one string for all the entries from that folder.
    if (source.kind == Unchanged && leafOf(source.real) == leafOf(to)) {
        node.keepsName = true;
        const QString folder = parentOf(source.real);
        const auto known = m_realFolders.constFind(folder);
        node.real = known != m_realFolders.cend() ? *known : *m_realFolders.insert(folder);
    } else {
        node.real = source.real;
    }
    set(to, node);
    for (const auto &b : qAsConst(below))
        set(to + QLatin1Char('/') + b.first, b.second);
    // Last, so that `from` and all below it answer Gone. The paths must differ and `to` must not
    // lie below `from`, or this would wipe out what was just set.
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
    // Below the new folder everything now resolves to Gone, even where the disk has a folder of
    // the same path, until the plan puts something there.
    dropBelow(relative);
    Node node;
    node.kind = NewFolder;
    set(relative, node);
}

void DiskPlan::wrote(const QString &relative, const QByteArray &bytes)
{
    // Looked up before the node is replaced. A second write keeps the `real` of the first, so it
    // still names the file on the disk. For a new file `real` may name a path that does not exist,
    // since resolve() does not look at the disk.
    const Place before = resolve(relative);
    Node node;
    node.kind = Written;
    if (before.kind == Unchanged || before.kind == Written)
        node.real = before.real;
    node.bytes = bytes;
    dropBelow(relative);
    set(relative, node);
}

QHash<QString, DiskPlan::Place> DiskPlan::changedIn(const QString &folder) const
{
    // The folder's own nodes are the keys right below it; a key further down is passed over
    // with all of its subfolder's ('0' is the character after '/').
    QHash<QString, Place> out;
    const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
    auto it = prefix.isEmpty() ? m_nodes.cbegin() : m_nodes.lowerBound(prefix);
    while (it != m_nodes.cend() && it.key().startsWith(prefix)) {
        const int slash = it.key().indexOf(QLatin1Char('/'), prefix.size());
        if (slash >= 0) {
            // For folder A, the key A/x/y makes the search go on from "A/x0", past every key that
            // starts with "A/x/".
            it = m_nodes.lowerBound(it.key().left(slash) + QLatin1Char('0'));
            continue;
        }
        Place p;
        p.kind = it->kind;
        p.real = realOf(it.key(), *it);
        p.bytes = it->bytes;
        out.insert(it.key().mid(prefix.size()), p);
        ++it;
    }
    return out;
}

void DiskPlan::listed(const QString &realFolder, const QVector<FolderEntry> &entries,
                      const QList<QByteArray> &undecodable)
{
    Listing l;
    const int count = entries.size() + undecodable.size();
    l.starts.reserve(count);
    l.kinds.reserve(count);
    l.byName.reserve(entries.size());
    l.folded.reserve(entries.size());
    const auto add = [&l](const QByteArray &bytes, char kind) {
        l.starts.append(l.names.size());
        l.names += bytes;
        l.names += '\0';
        l.kinds += kind;
    };
    for (const FolderEntry &e : entries) {
        // The index that add() is about to give the name. Entries b and a, then one undecodable
        // name, start at 0, 2 and 4 in `names`, and byName is 1, 0 once sorted.
        l.byName.append(l.starts.size());
        add(e.bytes, char(e.kind));
        l.folded.append(foldedHash(e.name));
    }
    for (const QByteArray &name : undecodable)
        add(name, Undecodable);
    l.names.squeeze();
    // Taken only after squeeze(), which may move the bytes.
    const char *names = l.names.constData();
    std::sort(l.byName.begin(), l.byName.end(), [&l, names](int a, int b) {
        return std::strcmp(names + l.starts.at(a), names + l.starts.at(b)) < 0;
    });
    std::sort(l.folded.begin(), l.folded.end());
    m_listings.insert(realFolder, std::move(l));
}

bool DiskPlan::entriesOf(const QString &realFolder, QVector<FolderEntry> *entries,
                         QList<QByteArray> *undecodable) const
{
    const auto it = m_listings.constFind(realFolder);
    if (it == m_listings.cend())
        return false;
    const Listing &l = *it;
    entries->clear();
    if (undecodable)
        undecodable->clear();
    entries->reserve(l.byName.size());
    for (int i = 0; i < l.starts.size(); ++i) {
        const char *name = l.names.constData() + l.starts.at(i);
        const char kind = l.kinds.at(i);
        if (kind == Undecodable) {
            if (undecodable)
                undecodable->append(QByteArray(name));
            continue;
        }
        FolderEntry e;
        e.bytes = QByteArray(name);
        e.name = QFile::decodeName(e.bytes);
        e.kind = FolderEntry::Kind(kind);
        entries->append(std::move(e));
    }
    return true;
}

DiskPlan::Listed DiskPlan::listedKind(const QString &realPath, FolderEntry::Kind *kind) const
{
    if (realPath.isEmpty())
        return NotListed;
    // A path without a slash is looked up under the empty string, the key of the root's own
    // listing.
    const auto it = m_listings.constFind(parentOf(realPath));
    if (it == m_listings.cend())
        return NotListed;
    const Listing &l = *it;
    const QString leaf = leafOf(realPath);
    const QByteArray bytes = QFile::encodeName(leaf);
    const char *names = l.names.constData();
    const auto at = std::lower_bound(
            l.byName.cbegin(), l.byName.cend(), bytes, [&l, names](int i, const QByteArray &b) {
                return std::strcmp(names + l.starts.at(i), b.constData()) < 0;
            });
    if (at != l.byName.cend() && bytes == names + l.starts.at(*at)) {
        const auto k = FolderEntry::Kind(l.kinds.at(*at));
        // The listing does not say what such an entry is, so the disk has to be asked.
        if (k == FolderEntry::Other)
            return NotListed;
        *kind = k;
        return Found;
    }
    // Only hashes are compared, so two different names may meet in one. That costs a question to
    // the disk but never gives a wrong Missing.
    if (std::binary_search(l.folded.cbegin(), l.folded.cend(), foldedHash(leaf)))
        return NotListed;
    return Missing;
}
