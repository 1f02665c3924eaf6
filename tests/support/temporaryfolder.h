#ifndef TEMPORARYFOLDER_H
#define TEMPORARYFOLDER_H

#include <QString>
#include <QTemporaryDir>

// Removes `path` and everything below it by the bytes of each name (fileops' removal), so names
// that are not valid UTF-8, which QTemporaryDir::remove() cannot delete, go too. Links are
// removed as links. True when nothing is left there.
bool removeTemporaryTree(const QString &path);

// A temporary folder that leaves nothing behind, whatever names were made in it.
class TemporaryFolder : public QTemporaryDir
{
public:
    using QTemporaryDir::QTemporaryDir;
    ~TemporaryFolder() { removeTemporaryTree(path()); }
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;
};

#endif // TEMPORARYFOLDER_H
