// libs: songdb
// The player's fast database file on arbitrary bytes: the path reader and the conversion of each
// path to the computer's form.
#include "songdb/fastdatabase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes
            = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QStringList paths = FastDatabase::songPaths(bytes);
    const QString drive = QStringLiteral("/Volumes/LIRANO4/");
    for (const QString &p : paths) {
        // Every path starts with the root prefix and holds no NUL; converted, it lies on the drive.
        if (!p.startsWith(FastDatabase::rootPrefix()) || p.contains(QChar(0)))
            abort();
        const QString computer = FastDatabase::toComputerPath(p, drive);
        if (!computer.startsWith(drive) || computer.contains(QLatin1Char('\\')))
            abort();
    }
    return 0;
}
