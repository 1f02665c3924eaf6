// An nbdkit filter that pulls the cable: once cut, every request fails with EIO and nothing more
// reaches the plugin, so the image keeps exactly what the device had received. The cut comes from
// an arm file the test writes (and replaces whole, by rename):
//     now             cut at the next request
//     writes N        cut once N writes (write, zero, trim) have been received since the start
//     flushes N       cut as soon as the Nth flush has been answered
// The counts so far and whether the cut came are kept in a state file the test reads:
//     writes W flushes F cut C
// Flushes and FUA are answered here and not passed on: what the plugin was handed stays, which
// is all a flush promises, and the image's own disk is never made to wait.
//
//     nbdkit --filter=/path/nbdkit-l4cut-filter.so file IMG l4cut-arm=ARM l4cut-state=STATE

#include <nbdkit-filter.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *armPath = nullptr;
const char *statePath = nullptr;
int stateFd = -1;

std::atomic<long long> writes {0};
std::atomic<long long> flushes {0};
std::atomic<bool> cut {false};

// The arm file as last read, and what it asks for.
std::mutex armLock;
struct stat armSeen
{
};
bool armRead = false;
long long cutAtWrites = -1;
long long cutAtFlushes = -1;

void publish()
{
    if (stateFd < 0)
        return;
    char line[96];
    const int n = std::snprintf(line, sizeof line, "writes %20lld flushes %20lld cut %d\n",
                                writes.load(), flushes.load(), cut.load() ? 1 : 0);
    if (n > 0)
        (void)!::pwrite(stateFd, line, size_t(n), 0);
}

void doCut()
{
    if (!cut.exchange(true))
        publish();
}

// Reads the arm file again when it was replaced.
void lookAtArm()
{
    if (!armPath)
        return;
    struct stat st;
    std::lock_guard<std::mutex> guard(armLock);
    if (::stat(armPath, &st) != 0) {
        armRead = false;
        return;
    }
    if (armRead && st.st_ino == armSeen.st_ino && st.st_mtim.tv_sec == armSeen.st_mtim.tv_sec
        && st.st_mtim.tv_nsec == armSeen.st_mtim.tv_nsec && st.st_size == armSeen.st_size)
        return;
    armSeen = st;
    armRead = true;
    char text[64] = {};
    const int fd = ::open(armPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return;
    long long value = -1;
    cutAtWrites = cutAtFlushes = -1;
    if (std::strncmp(text, "now", 3) == 0)
        doCut();
    else if (std::sscanf(text, "writes %lld", &value) == 1)
        cutAtWrites = value;
    else if (std::sscanf(text, "flushes %lld", &value) == 1)
        cutAtFlushes = value;
}

// True when the request may go on to the plugin.
bool admit(bool isWrite, int *err)
{
    lookAtArm();
    if (!cut.load() && isWrite) {
        const long long n = writes.fetch_add(1) + 1;
        if (cutAtWrites >= 0 && n > cutAtWrites) {
            writes.fetch_sub(1);
            doCut();
        }
    }
    if (cut.load()) {
        *err = EIO;
        return false;
    }
    return true;
}

int l4cutConfig(nbdkit_next_config *next, nbdkit_backend *nxdata, const char *key,
                const char *value)
{
    if (std::strcmp(key, "l4cut-arm") == 0) {
        armPath = nbdkit_absolute_path(value);
        return armPath ? 0 : -1;
    }
    if (std::strcmp(key, "l4cut-state") == 0) {
        statePath = nbdkit_absolute_path(value);
        return statePath ? 0 : -1;
    }
    return next(nxdata, key, value);
}

int l4cutGetReady(int)
{
    if (statePath) {
        stateFd = ::open(statePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (stateFd < 0) {
            nbdkit_error("open %s: %m", statePath);
            return -1;
        }
        publish();
    }
    return 0;
}

void l4cutUnload()
{
    if (stateFd >= 0)
        ::close(stateFd);
}

int l4cutCanFua(nbdkit_next *, void *)
{
    return NBDKIT_FUA_NATIVE;
}

int l4cutCanFlush(nbdkit_next *, void *)
{
    return 1;
}

int l4cutPread(nbdkit_next *next, void *, void *buf, uint32_t count, uint64_t offset,
               uint32_t flags, int *err)
{
    if (!admit(false, err))
        return -1;
    return next->pread(next, buf, count, offset, flags, err);
}

int l4cutPwrite(nbdkit_next *next, void *, const void *buf, uint32_t count, uint64_t offset,
                uint32_t flags, int *err)
{
    if (!admit(true, err))
        return -1;
    const int r = next->pwrite(next, buf, count, offset, flags & ~NBDKIT_FLAG_FUA, err);
    publish();
    return r;
}

int l4cutZero(nbdkit_next *next, void *, uint32_t count, uint64_t offset, uint32_t flags, int *err)
{
    if (!admit(true, err))
        return -1;
    const int r = next->zero(next, count, offset, flags & ~NBDKIT_FLAG_FUA, err);
    publish();
    return r;
}

int l4cutTrim(nbdkit_next *next, void *, uint32_t count, uint64_t offset, uint32_t flags, int *err)
{
    if (!admit(true, err))
        return -1;
    const int r = next->trim(next, count, offset, flags & ~NBDKIT_FLAG_FUA, err);
    publish();
    return r;
}

int l4cutFlush(nbdkit_next *, void *, uint32_t, int *err)
{
    if (!admit(false, err))
        return -1;
    const long long n = flushes.fetch_add(1) + 1;
    if (cutAtFlushes >= 0 && n >= cutAtFlushes)
        doCut();
    publish();
    return 0;
}

nbdkit_filter filter = [] {
    nbdkit_filter f {};
    f.name = "l4cut";
    f.longname = "pulled cable";
    f.config = l4cutConfig;
    f.config_help = "l4cut-arm=FILE    when and how to cut\n"
                    "l4cut-state=FILE  the counts so far";
    f.get_ready = l4cutGetReady;
    f.unload = l4cutUnload;
    f.can_fua = l4cutCanFua;
    f.can_flush = l4cutCanFlush;
    f.pread = l4cutPread;
    f.pwrite = l4cutPwrite;
    f.zero = l4cutZero;
    f.trim = l4cutTrim;
    f.flush = l4cutFlush;
    return f;
}();

} // namespace

NBDKIT_REGISTER_FILTER(filter)
