#include "command.h"

#include "songfile.h"
#include "terminalprogress.h"

#include "device/filemanagerlirano.h"
#include "fileops/asciibytes.h"
#include "fileops/nativename.h"
#include "songmeta/controlchars.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The length of `name` when it is all ASCII, -1 otherwise.
int asciiLength(const char *name)
{
    const size_t n = std::strlen(name);
    return isAscii(name, n) ? int(n) : -1;
}

// The output lines, gathered into batches: one write for many lines, the same bytes. Each line is
// copied into room made for it at once, with no append's bookkeeping for every piece of it.
class Lines
{
public:
    Lines() : bytes(Batch + 4096, '\0') { }
    // Room for `n` more bytes at the end of the lines.
    char *extend(size_t n)
    {
        if (bytes.size() - used < n)
            bytes.resize(used + n);
        char *at = &bytes[used];
        used += n;
        return at;
    }
    // Gives back the last `n` bytes of the room made.
    void shrink(size_t n) { used -= n; }
    bool full() const { return used >= Batch; }
    void write()
    {
        cliWriteOut(bytes.data(), qint64(used));
        used = 0;
    }

private:
    static constexpr size_t Batch = 64 * 1024;
    std::string bytes;
    size_t used = 0;
};

// The folder of the files being read, open while the next ones are in it too: each of them is
// then opened by its own name in it, and the folders above are not walked again for each file.
// A folder is opened only for a run of at least three files in it (for fewer the opening costs
// what it saves).
class FolderRun
{
public:
    explicit FolderRun(const std::vector<const char *> &args) : m_args(args) { }
    ~FolderRun() { drop(); }
    FolderRun(const FolderRun &) = delete;
    FolderRun &operator=(const FolderRun &) = delete;

    // The folder descriptor for args[i] and its name in *leaf; -1 when it is opened by its path.
    int folderOf(size_t i, const char **leaf)
    {
        const char *path = m_args[i];
        const char *slash = std::strrchr(path, '/');
        if (!slash || slash == path || !slash[1])
            return -1; // in the working folder, in the root folder, or not a file name
        const size_t folderLength = size_t(slash - path);
        *leaf = slash + 1;
        if (m_tried && folderLength == m_folder.size()
            && std::memcmp(path, m_folder.data(), folderLength) == 0)
            return m_fd; // -1 for a folder that did not open: its files by path
        drop();
        const auto sameFolder = [&](size_t k) {
            return k < m_args.size() && std::strncmp(m_args[k], path, folderLength + 1) == 0
                    && !std::strchr(m_args[k] + folderLength + 1, '/');
        };
        if (!sameFolder(i + 1) || !sameFolder(i + 2))
            return -1;
        m_folder.assign(path, folderLength);
        m_tried = true;
        m_fd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return m_fd;
    }

private:
    void drop()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_tried = false;
    }
    const std::vector<const char *> &m_args;
    std::string m_folder;
    int m_fd = -1;
    bool m_tried = false; // m_folder was opened, or was tried
};

// One line per file: the path, a tab and the title the optimizer would sort the song by.
// Each file is opened once, by the reader: whether it can be read is told from that open, and
// only a file that cannot be is asked more (for the words of its message). Most names are ASCII
// and most titles an MP3 tag's first bytes hold: those lines are made of the bytes as they stand,
// with no string made for them, and only other names and files take QString's way.
int runTitle(const CliArgs &given)
{
    const std::vector<const char *> &args = given.native;
    if (args.empty())
        return given.usageError(QStringLiteral("no FILE given"));
    FileManagerLirano fileManager;
    Lines lines;
    int status = 0;
    QString title;
    TerminalProgress progress(cliErr(), cliShowsProgress());
    // Lines written to the same terminal would run into the progress line: it steps aside.
    const bool outOnTerminal = cliShowsProgress() && ::isatty(STDOUT_FILENO);
    progress.start(qint64(args.size()));
    qint64 done = 0;
    FolderRun folders(args);
    for (size_t i = 0; i < args.size(); ++i) {
        const char *arg = args[i];
        progress.update(done++);
        const int length = asciiLength(arg);
        bool quick = false;
        const char *utf8;
        int n;
        const char *leaf = nullptr;
        const int folderFd = length >= 0 ? folders.folderOf(i, &leaf) : -1;
        if (length >= 0 && fileManager.firstBlockTitle(arg, length, &utf8, &n, folderFd, leaf)) {
            char *at = lines.extend(size_t(length) + size_t(n) + 2);
            std::memcpy(at, arg, size_t(length));
            at += length;
            *at++ = '\t';
            std::memcpy(at, utf8, size_t(n));
            // A tag's control characters never reach the terminal (see ControlChars).
            const size_t kept = ControlChars::replaceInUtf8(at, size_t(n));
            at[kept] = '\n';
            lines.shrink(size_t(n) - kept);
            quick = true;
        }
        if (!quick) {
            const QString path = decodedName(arg);
            FileManagerLirano::OpenFailure failure;
            // A file of no song extension is opened all the same, so that one that cannot be read
            // is told; no reader runs and the file name stands in, as in the optimizer.
            if (!fileManager.titleOfFile(path, &title, &failure, length >= 0, folderFd, leaf)) {
                progress.clear();
                cliErr() << "lirano4 title: " << path << ": "
                         << songFileProblem(path, failure.error, failure.mode,
                                            QStringLiteral("cannot be read (%1)"))
                         << '\n';
                status = 1;
                continue;
            }
            // The name as given (an ASCII one is its own UTF-8), a tab, the title's UTF-8: the
            // same bytes as the whole line's, with no string made for the line.
            const QByteArray name
                    = length >= 0 ? QByteArray::fromRawData(arg, length) : path.toUtf8();
            const QByteArray text = ControlChars::replaced(title).toUtf8();
            char *at = lines.extend(size_t(name.size()) + size_t(text.size()) + 2);
            std::memcpy(at, name.constData(), size_t(name.size()));
            at += name.size();
            *at++ = '\t';
            std::memcpy(at, text.constData(), size_t(text.size()));
            at[text.size()] = '\n';
        }
        if (lines.full()) {
            if (outOnTerminal)
                progress.clear();
            lines.write();
        }
    }
    progress.clear();
    lines.write();
    return status;
}

CliCommandRegistration reg({"title",
                            "FILE...",
                            "prints the title the optimizer sorts each song by",
                            &runTitle,
                            "One line per FILE: its path, a tab and the title, in which control\n"
                            "characters are shown as spaces. On a terminal a progress line shows\n"
                            "on standard error while the files are read. A FILE whose name\n"
                            "starts with - goes after --.\n",
                            {},
                            "Exit status:\n"
                            "  0   every FILE was read\n"
                            "  1   some FILE cannot be read\n"
                            "  2   usage error\n",
                            /* verbose */ false,
                            /* usageStatus */ 2,
                            /* native */ true});

} // namespace
