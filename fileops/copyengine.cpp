// The copy engine: a file's bytes copied in chunks to a hidden temporary beside its destination,
// pushed to the device in flush windows learnt from the disk, the chunk calls handed to a thread
// of their own on a slow disk, then renamed over its name; and CopyBatch, the copies of a drop
// that reach their names together.
#include "fileroot.h"

#include "durableflush.h"
#include "fileroot_p.h"
#include "filesystemtype.h"
#include "regularfile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/statfs.h>
#include <sys/uio.h>
#endif
#ifdef Q_OS_MACOS
#include <sys/mount.h> // fstatfs
#endif

using namespace FileRootInternal;

namespace {

// The window after a flush of `bytes` that took `ms`: grows at most twofold, shrinks at once, so
// a disk that takes its first megabytes into a fast cache and then slows down never meets a huge
// window.
void learnWindow(qint64 *window, qint64 bytes, qint64 ms)
{
    const qint64 rate = bytes * 1000 / std::max<qint64>(1, ms); // bytes per second
    *window = std::clamp<qint64>(std::min(rate * FlushTargetMs / 1000, *window * 2), MinFlushWindow,
                                 MaxFlushWindow);
}

// A read, a write or a flush of one chunk that took this long shows a slow disk (a player being
// read, or one whose cache is full): the calls of that kind, for this copy and the next ones into
// the same root, run on a thread of their own, the window kept alive meanwhile, until
// QuickCallsToTrust calls in a row have taken less than a quarter of it (one quick call may come
// from a cache). Then they run here, where a thread for every call would cost more than the call
// on a fast disk. A root starts as slow.
//
// Quick calls may all have come from the computer's cache, and the next bytes from a slow device.
// On Linux a read therefore runs here only for bytes the cache holds (copyChunks). Elsewhere (macOS
// has no read that refuses to wait for the device), while
// calls run here, a read or a write moves at most InlinePiece bytes, which such a device takes a
// few milliseconds for, with the events processed between two of them; the first slow piece sends
// the rest to a thread of its own.
constexpr qint64 SlowCallMs = 20;
constexpr int QuickCallsToTrust = 8;
constexpr size_t InlinePiece = 128 * 1024;

class ChunkCalls
{
public:
    // `quickCalls`: the quick calls of this kind in a row, kept by the root.
    ChunkCalls(const WorkHooks &hooks, int *quickCalls) : m_hooks(hooks), m_quick(quickCalls) { }
    // `call` returns what the system call returned (-1 with errno set on failure); a result of
    // at least `telling` says how fast the disk is (a refusal, or the end of a file, comes at
    // once and tells nothing).
    template<typename Call>
    ssize_t run(Call call, ssize_t telling = 1)
    {
        m_clock.start();
        const ssize_t result = *m_quick < QuickCallsToTrust ? runApart(call) : call();
        const int e = errno;
        if (result >= telling) {
            const qint64 ms = m_clock.elapsed();
            if (ms >= SlowCallMs)
                *m_quick = 0;
            else if (ms < SlowCallMs / 4 && *m_quick < QuickCallsToTrust)
                ++*m_quick;
        }
        errno = e;
        return result;
    }
    // `call` on a thread of its own whatever the disk has shown (inline where no events wait).
    template<typename Call>
    ssize_t runApart(Call call)
    {
        if (!m_hooks.processEvents)
            return call();
        ssize_t result = -1;
        const int e = m_hooks.whileWaiting([&] {
            result = call();
            return result < 0 ? errno : 0;
        });
        if (result < 0)
            errno = e;
        return result;
    }
    // How many of `count` bytes the next call may move: all of them on a thread of its own (or
    // where no events wait), InlinePiece here.
    size_t piece(size_t count) const
    {
        return *m_quick >= QuickCallsToTrust && m_hooks.processEvents ? std::min(count, InlinePiece)
                                                                      : count;
    }

private:
    const WorkHooks &m_hooks;
    int *m_quick;
    QElapsedTimer m_clock;
};

// Copies the bytes of `in` to `out` in chunks, pushing them to the device as it goes: whenever
// `*window` bytes are in memory only, they are flushed and waited for. The window adapts so that
// one flush takes about FlushTargetMs on this disk: big on a fast disk (few flushes), small on a
// slow player (the wait between two event batches stays short, and STOP is read after it).
// With `leftInMemory` the last window is not flushed: its size goes there.
// Returns 0, or the errno of the failure, or -1 when stopped.
int copyChunks(int in, int out, const WorkHooks &hooks, qint64 *window, qint64 *leftInMemory,
               CopyHistory *history)
{
    // One buffer serves the copies one after another. A copy begun from the window's events
    // while this one waits for its disk (with the buffer in use) gets one of its own.
    static std::vector<char> shared;
    static bool sharedInUse = false;
    std::vector<char> own;
    const bool usesShared = !sharedInUse;
    std::vector<char> &buffer = usesShared ? shared : own;
    sharedInUse = true;
    const auto release = qScopeGuard([usesShared] {
        if (usesShared)
            sharedInUse = false;
    });
    qint64 written = 0;
    qint64 onDevice = 0;
    QElapsedTimer flushClock;
    ChunkCalls reads(hooks, &history->quickReads);
    ChunkCalls writes(hooks, &history->quickWrites);
    ChunkCalls flushes(hooks, &history->quickFlushes);
    auto flush = [&]() -> int {
        flushClock.start();
        int e = 0;
        flushes.run(
                [out, &e] {
                    e = DurableFlush::flush(out, DurableFlush::Data);
                    errno = e;
                    return ssize_t(e == 0 ? 0 : -1);
                },
                0);
        if (e != 0)
            return e;
        learnWindow(window, written - onDevice, flushClock.elapsed());
        onDevice = written;
        if (hooks.progress)
            hooks.progress(onDevice);
        return 0;
    };
    // macOS has no copy of a file's bytes inside the kernel that writes into a descriptor we
    // hold open (copyfile and clonefile make their own destination, outside the temporary): the
    // bytes go through the buffer below, with the same chunks, windows and flushes.
#ifdef Q_OS_LINUX
    // The kernel copies within a file system, and between some; a refusal is remembered, so that
    // the copies of a drop from another disk do not each ask again (on a thread of its own).
    struct stat source;
    const bool sourceKnown = ::fstat(in, &source) == 0;
    bool kernelCopy = !(sourceKnown && history->kernelCopyRefused
                        && history->kernelCopyRefusedFrom == source.st_dev);
    bool cacheReads = true; // the source's file system can tell a read that would wait
#endif
    for (;;) {
        hooks.pump();
        if (hooks.stopped())
            return -1;
        // Never past the window: a flush then waits for one window, not for a chunk more.
        const qint64 chunk = std::min(
                ChunkSize, std::max<qint64>(*window - (written - onDevice), MinFlushWindow));
        ssize_t n = -1;
#ifdef Q_OS_LINUX
        if (kernelCopy) {
            n = reads.run(
                    [&] { return ::copy_file_range(in, nullptr, out, nullptr, size_t(chunk), 0); });
            if (n < 0 && written == 0
                && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                    || errno == EBADF)) {
                if (errno == EXDEV && sourceKnown) {
                    history->kernelCopyRefused = true;
                    history->kernelCopyRefusedFrom = source.st_dev;
                }
                kernelCopy = false;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
        }
        if (!kernelCopy)
#endif
        {
            if (buffer.size() != size_t(ChunkSize))
                buffer.resize(size_t(ChunkSize));
            n = 0;
            while (n < chunk) {
                if (n > 0)
                    hooks.pump();
                ssize_t r;
#ifdef Q_OS_LINUX
                // With events to process, a read runs here only for bytes the computer holds
                // already: one that would wait for the device, or any read from a file system
                // that cannot tell, goes to a thread of its own.
                const size_t want = size_t(chunk - n);
                const auto blocking = [&] { return ::read(in, buffer.data() + n, want); };
                r = -1;
                if (hooks.processEvents && cacheReads) {
                    struct iovec into = {buffer.data() + n, want};
                    r = ::preadv2(in, &into, 1, -1, RWF_NOWAIT);
                    if (r < 0 && (errno == EOPNOTSUPP || errno == EINVAL))
                        cacheReads = false;
                    if (r < 0 && errno == EINTR)
                        continue;
                }
                if (r < 0)
                    r = reads.runApart(blocking);
#else
                const size_t want = reads.piece(size_t(chunk - n));
                r = reads.run([&] { return ::read(in, buffer.data() + n, want); });
#endif
                if (r < 0 && errno == EINTR)
                    continue;
                if (r < 0 && n == 0)
                    return errno;
                if (r < 0)
                    break; // what was read goes out; the next read tells the error again
                n += r;
                if (size_t(r) < want)
                    break; // the end of the file, all that a pipe holds, or all that is cached
            }
            for (ssize_t done = 0; done < n;) {
                if (done > 0)
                    hooks.pump();
                const size_t want = writes.piece(size_t(n - done));
                const ssize_t w
                        = writes.run([&] { return ::write(out, buffer.data() + done, want); });
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    return w < 0 ? errno : EIO;
                done += w;
            }
        }
        if (n == 0)
            break;
        written += n;
#ifdef Q_OS_LINUX
        // Kernel file systems start writing at once; the flush below then has less to wait for.
        // (macOS cannot be asked to start early; its flush of the window does all the writing.)
        ::sync_file_range(out, written - n, n, SYNC_FILE_RANGE_WRITE);
#endif
        if (written - onDevice >= *window) {
            if (const int e = flush())
                return e;
        }
    }
    if (leftInMemory) {
        *leftInMemory = written - onDevice;
        return 0;
    }
    // The data and the size it needs (an empty file's entry too); its times are not waited for.
    if (written > onDevice || written == 0) {
        hooks.pump();
        if (hooks.stopped())
            return -1;
        if (const int e = flush())
            return e;
    }
    if (hooks.progress)
        hooks.progress(written);
    return 0;
}

} // namespace

struct FileRoot::Pending
{
    Pending() = default;
    Pending(const Pending &) = delete;
    Pending &operator=(const Pending &) = delete;
    ~Pending()
    {
        dropTemporary();
        if (dir >= 0)
            ::close(dir);
    }
    void dropTemporary()
    {
        if (out >= 0)
            ::close(out);
        out = -1;
        if (!temp.isEmpty()) {
            ::unlinkat(dir, temp.constData(), 0);
            liveTemporaries().remove(temp);
            temp.clear();
        }
    }

    int dir = -1; // the destination's folder
    int out = -1; // the temporary, while it is written
    QByteArray leaf; // the destination's name in `dir`
    QByteArray temp; // the temporary's name there, until it is renamed or removed
    QString destination;
    QString source; // for CopyBatch's outcome
    QString folder; // the destination's folder, absolute
    bool replace = false;
    qint64 inMemory = 0; // bytes written but not flushed yet
};

bool FileRoot::beginCopy(int sourceFd, const QString &destination, CopyMode mode,
                         const WorkHooks &hooks, bool flushAll, Pending *copy, bool looked) const
{
    QByteArray leaf;
    if (copy->dir >= 0) {
        // The caller holds the destination's folder open already (checked against the root
        // when it was opened) and has named the destination in it.
        leaf = copy->leaf;
    } else {
        copy->dir = openParent(destination, &leaf);
        if (copy->dir < 0)
            return false;
    }
    struct stat st;
    const bool taken
            = !looked && ::fstatat(copy->dir, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (taken && mode == NewFile)
        return fail(Exists, destination, EEXIST);
    if (taken && S_ISDIR(st.st_mode))
        return fail(NotRegular, destination, EISDIR, QStringLiteral("is a folder"));

    for (int attempt = 0; attempt < 8 && copy->out < 0; ++attempt) {
        const QByteArray temp = newTemporaryName();
        copy->out = ::openat(copy->dir, temp.constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (copy->out >= 0)
            copy->temp = temp;
        else if (errno != EEXIST)
            return fail(Failed, destination, errno);
    }
    if (copy->out < 0)
        return fail(Failed, destination, EEXIST);
    liveTemporaries().insert(copy->temp);

    const int result = copyChunks(sourceFd, copy->out, hooks, &m_state->flushWindow,
                                  flushAll ? nullptr : &copy->inMemory, &m_state->copies);
    if (result != 0) {
        copy->dropTemporary();
        return result < 0 ? fail(Stopped, destination) : fail(Failed, destination, result);
    }
    copy->leaf = leaf;
    copy->destination = destination;
    copy->replace = mode == ReplaceFile;
    return true;
}

bool FileRoot::endCopy(Pending *copy) const
{
    const int out = copy->out;
    copy->out = -1;
    if (::close(out) != 0) {
        const int e = errno;
        copy->dropTemporary();
        return fail(Failed, copy->destination, e);
    }
    // A destination that appeared meanwhile is kept.
    if (!renameAt(copy->dir, copy->temp, copy->dir, copy->leaf, copy->replace, copy->destination)) {
        const Error code = error();
        const int e = systemError();
        const QString text = errorString();
        copy->dropTemporary();
        m_state->code = code;
        m_state->errnum = e;
        m_state->error = text;
        return false;
    }
    liveTemporaries().remove(copy->temp);
    copy->temp.clear();
    return true;
}

bool FileRoot::copyFile(int sourceFd, const QString &destination, CopyMode mode,
                        const WorkHooks &hooks) const
{
    if (m_plan)
        return !refusedWhilePlanning(destination);
    Pending copy;
    if (!beginCopy(sourceFd, destination, mode, hooks, true, &copy) || !endCopy(&copy))
        return false;
    DurableFlush::flush(copy.dir, DurableFlush::Entry);
    return ok();
}

namespace {

// A dropped file, read from anywhere with links followed (the user's own); -1, with the reason
// marked on `root`, for anything but a regular file that can be read.
int openSource(const FileRoot &root, const QString &sourcePath)
{
    QString why;
    const int fd = RegularFile::openForReading(sourcePath, &why);
    if (fd < 0) {
        struct stat st;
        const bool there = ::stat(QFile::encodeName(sourcePath).constData(), &st) == 0;
        root.fail(there && !S_ISREG(st.st_mode) ? FileRoot::NotRegular : FileRoot::Failed,
                  sourcePath, 0, why);
    }
    return fd;
}

} // namespace

namespace {

// Closes a source a copy is done with. On a file system whose close waits for its server (a FUSE
// volume, as a player's may be, whose one thread may still be reading ahead; a network share), the
// window's events go on meanwhile.
void closeSource(Fd &in, const WorkHooks &hooks)
{
#if defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
    struct statfs fs;
    if (hooks.processEvents && ::fstatfs(in.get(), &fs) == 0) {
#ifdef Q_OS_LINUX
        const auto type = static_cast<unsigned long>(fs.f_type);
        const bool waitsForServer
                = FileSystemType::isFuse(type) || FileSystemType::isNetworkShare(type);
#else
        // macOS names the file system instead: FUSE ones (macFUSE, and osxfuse before it), NFS,
        // SMB, AFP and WebDAV shares.
        const QByteArray type(fs.f_fstypename);
        const bool waitsForServer = type.startsWith("macfuse") || type.startsWith("osxfuse")
                || type == "nfs" || type == "smbfs" || type == "afpfs" || type == "webdav";
#endif
        if (waitsForServer) {
            const int fd = in.release();
            hooks.whileWaiting([fd] { return ::close(fd) == 0 ? 0 : errno; });
            return;
        }
    }
#else
    Q_UNUSED(hooks)
#endif
    in.reset();
}

} // namespace

bool FileRoot::copyFrom(const QString &sourcePath, const QString &destination, CopyMode mode,
                        const WorkHooks &hooks) const
{
    Fd in(openSource(*this, sourcePath));
    if (in.get() < 0)
        return false;
    const bool copied = copyFile(in.get(), destination, mode, hooks);
    closeSource(in, hooks);
    return copied;
}

bool FileRoot::copyFrom(const FileRoot &sourceRoot, const QString &sourcePath,
                        const QString &destination, CopyMode mode, const WorkHooks &hooks) const
{
    Fd in(sourceRoot.openForReading(sourcePath));
    if (in.get() < 0)
        return fail(sourceRoot.error(), QString(), sourceRoot.systemError(),
                    sourceRoot.errorString());
    const bool copied = copyFile(in.get(), destination, mode, hooks);
    closeSource(in, hooks);
    return copied;
}

bool FileRoot::copyFromAt(const FileRoot &sourceRoot, const QByteArray &sourcePath,
                          const QByteArray &destination, CopyMode mode,
                          const WorkHooks &hooks) const
{
    if (!plainPath(destination))
        return false;
    Fd in(sourceRoot.openForReadingAt(sourcePath));
    if (in.get() < 0)
        return fail(sourceRoot.error(), QString(), sourceRoot.systemError(),
                    sourceRoot.errorString());
    const QString shown = shownAt(destination);
    Pending copy;
    copy.dir = walk(destination, true, &copy.leaf, shown);
    const bool copied = copy.dir >= 0 && beginCopy(in.get(), shown, mode, hooks, true, &copy)
            && endCopy(&copy);
    if (copied)
        DurableFlush::flush(copy.dir, DurableFlush::Entry);
    closeSource(in, hooks);
    return copied && ok();
}

namespace {

// A batch holds at most this many flush windows of bytes in memory only: its copies' last
// windows and the copy in hand together (the window learnt from the copies' flushes and the
// batches'). Its flushes then take about BatchWindows x FlushTargetMs even where the first of
// them flushes the whole disk, as some file systems do: they keep the window alive meanwhile,
// and a STOP waits for no more than that.
constexpr qint64 BatchWindows = 4;
// Or once its first copy is this old, so that a slow source never keeps finished copies away
// from their names for long.
constexpr qint64 MaxBatchAgeMs = 1000;

} // namespace

struct CopyBatch::Impl
{
    FileRoot root;
    std::vector<std::unique_ptr<FileRoot::Pending>> copies;
    QSet<QString> names; // the destinations, absolute and case folded
    qint64 inMemory = 0;
    QElapsedTimer age;

    void report(const std::function<void(const CopyBatch::Outcome &)> &published, size_t i, bool ok,
                const QString &why, int errnum = 0)
    {
        if (!published)
            return;
        CopyBatch::Outcome outcome;
        outcome.destination = copies[i]->destination;
        outcome.source = copies[i]->source;
        outcome.replaced = copies[i]->replace;
        outcome.ok = ok;
        outcome.why = why;
        outcome.systemError = errnum;
        published(outcome);
    }
    // Keeps a copy whose bytes are written; true when the batch is due to be published.
    bool keep(std::unique_ptr<FileRoot::Pending> copy, const QString &name)
    {
        if (copies.empty())
            age.start();
        inMemory += copy->inMemory;
        copies.push_back(std::move(copy));
        names.insert(name);
        return int(copies.size()) >= MaxFiles
                || inMemory >= BatchWindows * root.m_state->flushWindow
                || age.elapsed() >= MaxBatchAgeMs;
    }
    void clear()
    {
        copies.clear();
        names.clear();
        inMemory = 0;
    }
};

CopyBatch::CopyBatch(const FileRoot &root) : d(new Impl)
{
    d->root = root;
}

CopyBatch::~CopyBatch() = default;

int CopyBatch::size() const
{
    return int(d->copies.size());
}

bool CopyBatch::holds(const QString &destination) const
{
    return !d->names.isEmpty() && d->names.contains(d->root.absolute(destination).toCaseFolded());
}

bool CopyBatch::holdsAt(const QByteArray &destination) const
{
    return !d->names.isEmpty() && d->names.contains(d->root.shownAt(destination).toCaseFolded());
}

bool CopyBatch::add(const QString &sourcePath, const QString &destination, FileRoot::CopyMode mode,
                    const WorkHooks &hooks, bool destinationLooked)
{
    const FileRoot &root = d->root;
    if (root.isPlanning())
        return !root.refusedWhilePlanning(destination);
    if (!root.isValid())
        return root.fail(FileRoot::Failed, destination, 0, QStringLiteral("no root"));
    const QString where = root.absolute(destination);
    const QString name = where.toCaseFolded();
    // Two copies to one name would meet only at their renames: the first one goes first.
    if (d->names.contains(name))
        publish(hooks);
    Fd in(openSource(root, sourcePath));
    if (in.get() < 0)
        return false;
    const auto closing = qScopeGuard([&] { closeSource(in, hooks); });
    struct stat st;
    const qint64 most = BatchWindows * root.m_state->flushWindow;
    if (::fstat(in.get(), &st) == 0 && d->inMemory + std::min<qint64>(st.st_size, most) > most)
        publish(hooks);
    auto copy = std::make_unique<FileRoot::Pending>();
    const int slash = where.lastIndexOf(QLatin1Char('/'));
    const QString folder = where.left(slash);
    // A drop fills a folder file after file: the folder the copy before opened serves again
    // (on a FUSE volume each opening is a round trip to the file system's process). A path that
    // leaves the root, or the root itself, has the root's path for `where`, and goes the way
    // that refuses it.
    if (!d->copies.empty() && d->copies.back()->folder == folder && where != root.path()) {
        copy->dir = ::fcntl(d->copies.back()->dir, F_DUPFD_CLOEXEC, 0);
        copy->leaf = QFile::encodeName(where.mid(slash + 1));
    }
    if (!root.beginCopy(in.get(), destination, mode, hooks, false, copy.get(), destinationLooked))
        return false;
    copy->source = sourcePath;
    copy->folder = folder;
    if (d->keep(std::move(copy), name))
        publish(hooks);
    return true;
}

bool CopyBatch::addAt(const FileRoot &sourceRoot, const QByteArray &sourcePath,
                      const QByteArray &destination, FileRoot::CopyMode mode,
                      const WorkHooks &hooks, bool destinationLooked)
{
    const FileRoot &root = d->root;
    if (!root.isValid())
        return root.fail(FileRoot::Failed, root.shownAt(destination), 0, QStringLiteral("no root"));
    if (!root.plainPath(destination))
        return false;
    if (destination.isEmpty())
        return root.fail(FileRoot::Refused, root.path(), 0, QStringLiteral("is the root"));
    const QString shown = root.shownAt(destination);
    const QString name = shown.toCaseFolded();
    if (d->names.contains(name))
        publish(hooks);
    Fd in(sourceRoot.openForReadingAt(sourcePath));
    if (in.get() < 0)
        return root.fail(sourceRoot.error(), QString(), sourceRoot.systemError(),
                         sourceRoot.errorString());
    const auto closing = qScopeGuard([&] { closeSource(in, hooks); });
    struct stat st;
    const qint64 most = BatchWindows * root.m_state->flushWindow;
    if (::fstat(in.get(), &st) == 0 && d->inMemory + std::min<qint64>(st.st_size, most) > most)
        publish(hooks);
    auto copy = std::make_unique<FileRoot::Pending>();
    // The folder by its bytes: two names that read alike are still two folders.
    const int slash = destination.lastIndexOf('/');
    const QString folder
            = QString::fromLatin1(QFile::encodeName(root.path()) + '/'
                                  + (slash < 0 ? QByteArray() : destination.left(slash)));
    if (!d->copies.empty() && d->copies.back()->folder == folder) {
        copy->dir = ::fcntl(d->copies.back()->dir, F_DUPFD_CLOEXEC, 0);
        copy->leaf = destination.mid(slash + 1);
    } else {
        copy->dir = root.walk(destination, true, &copy->leaf, shown);
        if (copy->dir < 0)
            return false;
    }
    if (!root.beginCopy(in.get(), shown, mode, hooks, false, copy.get(), destinationLooked))
        return false;
    copy->source = sourceRoot.shownAt(sourcePath);
    copy->folder = folder;
    if (d->keep(std::move(copy), name))
        publish(hooks);
    return true;
}

bool CopyBatch::publish(const WorkHooks &hooks)
{
    if (d->copies.empty())
        return true;
    const FileRoot &root = d->root;
    const size_t n = d->copies.size();
    // The flushes first, all of them, before any rename: no copy reaches its name before every
    // byte of it is on the device, so a pulled plug leaves temporaries, never a short song under
    // its name. Where one flush of the volume covers them all it is made once (DurableFlush);
    // the window stays alive meanwhile.
    std::vector<int> errors(n, 0);
    QElapsedTimer clock;
    clock.start();
    std::vector<int> files(n);
    bool oneVolume = true;
    for (size_t i = 0; i < n; ++i) {
        files[i] = d->copies[i]->out;
        struct stat st;
        if (oneVolume && (i == 0 || d->copies[i]->folder != d->copies[i - 1]->folder))
            oneVolume = ::fstat(d->copies[i]->dir, &st) == 0 && st.st_dev == root.m_state->device;
    }
    hooks.whileWaiting([&] {
        if (oneVolume)
            DurableFlush::flushBatch(files, d->copies[0]->dir, &errors);
        else
            DurableFlush::flushAll(files, DurableFlush::Data, &errors);
        return 0;
    });
    learnWindow(&root.m_state->flushWindow, d->inMemory, clock.elapsed());
    // Then the names, and each folder's entries once.
    std::vector<QString> why(n);
    std::vector<int> codes(n, 0);
    for (size_t i = 0; i < n; ++i) {
        FileRoot::Pending &copy = *d->copies[i];
        if (errors[i] != 0) {
            root.fail(FileRoot::Failed, copy.destination, errors[i]);
            why[i] = root.errorString();
            codes[i] = errors[i];
            copy.dropTemporary();
        } else if (!root.endCopy(&copy)) {
            why[i] = root.errorString();
            codes[i] = root.systemError();
        }
    }
    std::vector<int> folders;
    QHash<QString, int> synced; // folder -> its place in `folders`
    for (size_t i = 0; i < n; ++i) {
        const FileRoot::Pending &copy = *d->copies[i];
        if (why[i].isEmpty() && !synced.contains(copy.folder)) {
            synced.insert(copy.folder, int(folders.size()));
            folders.push_back(copy.dir);
        }
    }
    std::vector<int> folderErrors;
    hooks.whileWaiting([&] {
        DurableFlush::flushAll(folders, DurableFlush::Entry, &folderErrors);
        return 0;
    });
    // A folder the device did not take holds names that may not be there after a pulled plug:
    // its copies are not said to be on the device. (Some file systems cannot sync a folder by
    // itself; the drop's sync of the disk carries it there.)
    for (size_t i = 0; i < n; ++i) {
        if (!why[i].isEmpty())
            continue;
        const int e = folderErrors[size_t(synced.value(d->copies[i]->folder))];
        if (e != 0 && e != EINVAL && e != ENOSYS && e != EROFS) {
            root.fail(FileRoot::Failed, d->copies[i]->destination, e);
            why[i] = root.errorString();
            codes[i] = e;
        }
    }
    bool allOk = true;
    for (size_t i = 0; i < n; ++i) {
        allOk = allOk && why[i].isEmpty();
        d->report(published, i, why[i].isEmpty(), why[i], codes[i]);
    }
    d->clear();
    return allOk;
}

void CopyBatch::drop(const QString &why)
{
    for (size_t i = 0; i < d->copies.size(); ++i) {
        d->copies[i]->dropTemporary();
        d->report(published, i, false, d->copies[i]->destination + QStringLiteral(": ") + why);
    }
    d->clear();
}
