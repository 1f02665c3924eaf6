// libs: device
// The quick title reader on any bytes: every reader must stay inside the data it read.
#include "device/filemanagerlirano.h"

#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {
int g_fd = -1;
QFileInfo *g_info = nullptr;

bool setUp()
{
    char name[] = "/tmp/fuzz_titlereader_XXXXXX";
    g_fd = mkstemp(name);
    if (g_fd < 0)
        return false;
    // The readers open the file by name; it is removed when the process ends.
    g_info = new QFileInfo(QString::fromLocal8Bit(name));
    std::atexit([] { unlink(QFile::encodeName(g_info->filePath()).constData()); });
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = setUp();
    if (!ready)
        return 0;
    if (ftruncate(g_fd, 0) != 0 || pwrite(g_fd, data, size, 0) != ssize_t(size))
        return 0;
    FileManagerLirano fm;
    for (int kind : {FileManagerLirano::SongKindMp3, FileManagerLirano::SongKindMid,
                     FileManagerLirano::SongKindMf3}) {
        const QString title = fm.getSongTitle(kind, g_info);
        // A title is made of the file's bytes (or is the file's name).
        if (title.size() > qMax(int(size), g_info->completeBaseName().size()))
            abort();
    }
    return 0;
}
