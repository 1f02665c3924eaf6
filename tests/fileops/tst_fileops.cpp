// The file-operations core: every change stays inside its root, copies are whole or absent, and
// long work calls its hooks.
#include "fileops/asciibytes.h"
#include "fileops/drivelock.h"
#include "fileops/durableflush.h"
#include "fileops/fileroot.h"
#include "fileops/filesystemtype.h"
#include "fileops/folderpaths.h"
#include "fileops/lockedentries.h"
#include "fileops/nativename.h"
#include "fileops/regularfile.h"
#include "support/exfatvolume.h"
#include "support/temporaryfolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes the missing parent folders and overwrites a file already there. A failed QVERIFY2 records
// the failure but returns from this helper only, so the calling test runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

// A file that cannot be opened reads as "<missing>", so a lost file never compares equal to an
// empty one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Names, link targets and contents of everything below a folder.
QByteArray snapshot(const QString &folder)
{
    // One hash stands for the whole tree, so two snapshots compare with a single QCOMPARE. A file
    // gives a line such as "/sub/other.mp3 = <its SHA-1>", a folder its name alone.
    QCryptographicHash h(QCryptographicHash::Sha1);
    // Hidden and System bring in dot files and broken links. Without FollowSymlinks the walk lists
    // a link but does not go through it.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList lines;
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        // Cutting off the folder's own path leaves "/precious.mp3", so the hash does not depend on
        // where the folder lies.
        QString line = fi.filePath().mid(folder.size());
        // The link test has to come first, since isFile() follows a link and would record the
        // target's contents instead of the link.
        if (fi.isSymLink())
            line += QStringLiteral(" -> ") + fi.symLinkTarget();
        else if (fi.isFile())
            line += QStringLiteral(" = ")
                    + QString::fromLatin1(QCryptographicHash::hash(readFile(fi.filePath()),
                                                                   QCryptographicHash::Sha1)
                                                  .toHex());
        lines << line;
    }
    // QDirIterator promises no order, so unsorted lines could give two hashes for the same tree.
    lines.sort();
    h.addData(lines.join(QLatin1Char('\n')).toUtf8());
    return h.result().toHex();
}

} // namespace

class TestFileOps : public QObject
{
    Q_OBJECT
private:
    // One folder serves the whole run: it is created with the test object, and cleanup() empties
    // it between tests.
    QTemporaryDir m_tmp;
    QString m_root; // the folder operations must stay in
    QString m_decoy; // a folder beside it that nothing may touch
    // Snapshot of the decoy at the end of init(); a test that could reach the decoy compares
    // against it when done.
    QByteArray m_decoyBefore;

private slots:
    // Every length around the word size, the one byte above 0x7F at every place: isAscii reads
    // eight bytes at a time and the last word may share bytes with the one before.
    void asciiBytesAtEveryPlace()
    {
        for (int n = 0; n <= 25; ++n) {
            const QByteArray plain(n, 'a');
            QVERIFY2(isAscii(plain.constData(), size_t(n)), qPrintable(QString::number(n)));
            for (int at = 0; at < n; ++at) {
                QByteArray marked = plain;
                marked[at] = char(0x80);
                QVERIFY2(!isAscii(marked.constData(), size_t(n)),
                         qPrintable(QStringLiteral("%1 at %2").arg(n).arg(at)));
            }
        }
        // Bytes beyond the length are not looked at.
        QVERIFY(isAscii("abcdefghij\xC3\xA9", 10));
    }

    // A name is the QString QFile::decodeName gives, the ASCII ones and any other.
    void decodedNameIsDecodeName()
    {
        for (const QByteArray &name : {QByteArray(""), QByteArray("song.mp3"),
                                       QByteArray("/a/long folder name/with a song.mp3"),
                                       QByteArray("caff\xC3\xA8.mp3"), QByteArray("bad\xFF.mp3")})
            QCOMPARE(decodedName(name.constData()), QFile::decodeName(name));
    }

    // A flush of several files tells each one's failure at its own place: a copy whose flush
    // failed is never published, and the others are.
    void flushOfSeveralFilesTellsEachFailure()
    {
        const QString a = m_tmp.path() + QStringLiteral("/flush-a");
        writeFile(a, "a");
        const int good = ::open(QFile::encodeName(a).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(good >= 0);
        const int folder = ::open(QFile::encodeName(m_tmp.path()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        int closed = ::dup(good);
        ::close(closed); // a descriptor that is no longer open
        std::vector<int> errors {-1};
        DurableFlush::flushAll({good, closed, good}, DurableFlush::Data, &errors);
        QCOMPARE(errors, (std::vector<int> {0, EBADF, 0}));
        QCOMPARE(DurableFlush::flush(closed, DurableFlush::Entry), EBADF);
        QCOMPARE(DurableFlush::flush(good, DurableFlush::Entry), 0);
        QCOMPARE(DurableFlush::flushVolume(good), 0);
        // A batch whose flush of the volume fails flushes each file to say which one failed.
        DurableFlush::flushBatch({good, good, closed}, folder, &errors);
        QCOMPARE(errors, (std::vector<int> {0, 0, EBADF}));
        DurableFlush::flushBatch({good, good}, folder, &errors);
        QCOMPARE(errors, (std::vector<int> {0, 0}));
        ::close(folder);
        ::close(good);
        DurableFlush::flushAll({}, DurableFlush::Data, &errors);
        QVERIFY(errors.empty());
    }

    // exFAT through FUSE, mounted with default_permissions and allow_other, leaves permissions
    // to the kernel; a disk the kernel serves itself is not a FUSE one at all. As root, the
    // answer for the mount is the one access() gives for a file of it.
    void fuseVolumeThatLeavesPermissionsToKernel()
    {
        const int local = ::open(QFile::encodeName(m_tmp.path()).constData(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(local >= 0);
        QVERIFY(!FileSystemType::fuseLeavesPermissionsToKernel(local));
        ::close(local);
        QVERIFY(!FileSystemType::fuseLeavesPermissionsToKernel(-1));
        if (::geteuid() != 0)
            QSKIP("the exFAT volume needs root");
        ExfatVolume vol(8);
        if (!vol.isValid())
            QSKIP(qPrintable(vol.error()));
        const QByteArray file = QFile::encodeName(vol.volumePath() + QStringLiteral("/a.mp3"));
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0444);
        QVERIFY(fd >= 0);
        QVERIFY(FileSystemType::fuseLeavesPermissionsToKernel(fd));
        ::close(fd);
        QCOMPARE(::access(file.constData(), W_OK), 0);
    }

    // Qt Test calls this before each test function and again before each data row, so a row may
    // destroy what it likes below the root.
    void init()
    {
        QVERIFY(m_tmp.isValid());
        m_root = m_tmp.path() + QStringLiteral("/root");
        m_decoy = m_tmp.path() + QStringLiteral("/decoy");
        QDir().mkpath(m_root + QStringLiteral("/inside/deeper"));
        writeFile(m_root + QStringLiteral("/inside/song.mp3"), "song");
        writeFile(m_decoy + QStringLiteral("/precious.mp3"), "precious");
        writeFile(m_decoy + QStringLiteral("/sub/other.mp3"), "other");
        // Links inside the root that lead out of it.
        QFile::link(m_decoy, m_root + QStringLiteral("/outlink"));
        QFile::link(m_decoy + QStringLiteral("/precious.mp3"),
                    m_root + QStringLiteral("/filelink"));
        // Taken last, once the decoy is complete; any decoy file written after this would look
        // like damage done by the test.
        m_decoyBefore = snapshot(m_decoy);
    }
    void cleanup()
    {
        // This removes the temporary folder itself too. QTemporaryDir creates it only once, in its
        // constructor, so the next line has to make it again for the following init().
        QDir(m_tmp.path()).removeRecursively();
        QDir().mkpath(m_tmp.path());
    }

    // The tests' temporary folders are removed byte for byte: names that are not valid UTF-8
    // (which QTemporaryDir cannot remove) and links go, and what a link points to stays.
    void temporaryFolderLeavesNothing()
    {
        QString path;
        {
            TemporaryFolder folder;
            QVERIFY(folder.isValid());
            path = folder.path();
            const QByteArray top = QFile::encodeName(path);
            QVERIFY(::mkdir((top + "/Caf\xE9").constData(), 0755) == 0);
            for (const QByteArray &name : {QByteArray("/Caf\xE9/in.mp3"),
                                           QByteArray("/bad\xFF.mp3"), QByteArray("/.bad\xFE")}) {
                const int fd = ::open((top + name).constData(), O_CREAT | O_WRONLY, 0444);
                QVERIFY(fd >= 0);
                QCOMPARE(::write(fd, "L4", 2), ssize_t(2));
                ::close(fd);
            }
            QVERIFY(!QDir(path).removeRecursively()); // the framework's removal leaves them
            QVERIFY(QFile::link(m_decoy, path + QStringLiteral("/outlink")));
        }
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        QCOMPARE(snapshot(m_decoy), m_decoyBefore);
    }

    // Every operation refuses a path that leaves the root, and the decoy stays as it was.
    void escapesAreRefused_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("path");
        // Crossed with the eight paths below, these nine operations give 72 rows; four rows for
        // the links themselves follow.
        const QStringList ops {"copy",     "replace",    "mkdirs", "remove", "removeTree",
                               "renameTo", "renameFrom", "write",  "read"};
        // The paths leave the root by dots, by backslashes, by an absolute name and through a link
        // to a folder. "outlink/new.mp3" names nothing that exists, so it catches an operation
        // that would create a file outside.
        const QStringList paths {"../decoy/precious.mp3",    "inside/../../decoy/precious.mp3",
                                 "..\\decoy\\precious.mp3",  "inside\\..\\..\\decoy\\precious.mp3",
                                 "@ABS@/decoy/precious.mp3", "outlink/precious.mp3",
                                 "outlink/sub/other.mp3",    "outlink/new.mp3"};
        for (const QString &op : ops)
            for (const QString &p : paths)
                QTest::newRow(qPrintable(op + QLatin1Char(' ') + p)) << op << p;
        // The link itself as the last component: changing it never reaches its target.
        QTest::newRow("write filelink") << "write-link"
                                        << "filelink";
        // The "-link" ending tells the test to expect success. Without it a row expects a refusal.
        QTest::newRow("replace filelink") << "replace-link"
                                          << "filelink";
        QTest::newRow("removeTree outlink") << "removeTree-link"
                                            << "outlink";
        // Plain "read", with no "-link" ending: reading through the link would deliver the decoy's
        // contents, so it has to be refused.
        QTest::newRow("read filelink") << "read"
                                       << "filelink";
    }
    void escapesAreRefused()
    {
        QFETCH(QString, op);
        QFETCH(QString, path);
        // Fills in the real temporary folder here, which keeps it out of the row names.
        path.replace(QLatin1String("@ABS@"), m_tmp.path());
        const FileRoot root(m_root);
        QVERIFY(root.isValid());
        const QString source = m_root + QStringLiteral("/inside/song.mp3");
        bool done = false;
        // The path under test is the destination, except for "renameFrom" and "read", where it is
        // the source, and the two removals. For "mkdirs" the folder asked for lies one level below
        // it.
        if (op == QLatin1String("copy"))
            done = root.copyFrom(source, path, FileRoot::NewFile);
        else if (op == QLatin1String("replace") || op == QLatin1String("replace-link"))
            done = root.copyFrom(source, path, FileRoot::ReplaceFile);
        else if (op == QLatin1String("mkdirs"))
            done = root.makeFolders(path + QStringLiteral("/x"));
        else if (op == QLatin1String("remove"))
            done = root.remove(path);
        else if (op == QLatin1String("removeTree") || op == QLatin1String("removeTree-link"))
            done = root.removeTree(path);
        else if (op == QLatin1String("renameTo"))
            done = root.rename(QStringLiteral("inside/song.mp3"), path, true);
        else if (op == QLatin1String("renameFrom"))
            done = root.rename(path, QStringLiteral("inside/taken.mp3"));
        else if (op == QLatin1String("write") || op == QLatin1String("write-link")) {
            // The && chain commits only after open and write have both worked. The writer gets the
            // root, and the checks below read its failure from root.error(). It is destroyed at
            // the end of this block, before the decoy is compared.
            AtomicWriter w(root, path);
            done = w.open() && w.write("evil") && w.commit();
        } else if (op == QLatin1String("read")) {
            // A refusal gives a negative descriptor. One that was opened has to be closed here, as
            // nothing else owns it.
            const int fd = root.openForReading(path);
            done = fd >= 0;
            if (fd >= 0)
                ::close(fd);
        }
        // Checked before the result and for the "-link" rows too, so damage to the decoy is
        // reported even if the operation returned what was expected.
        QCOMPARE(snapshot(m_decoy), m_decoyBefore);
        if (op.endsWith(QLatin1String("-link"))) {
            // Allowed, but only on the link: it is now a plain file or gone.
            QVERIFY2(done, qPrintable(root.errorString()));
            // isSymLink() looks at the name itself, so both a plain file in the link's place and
            // an empty place pass.
            QVERIFY(!QFileInfo(m_root + QLatin1Char('/') + path).isSymLink());
            return;
        }
        QVERIFY(!done);
        QVERIFY(!root.errorString().isEmpty());
        // False alone would prove little: "outlink/new.mp3" could also fail because it does not
        // exist. The code Refused shows that the path was turned down for where it leads.
        QVERIFY2(root.error() == FileRoot::Refused, qPrintable(root.errorString()));
    }

    // The root's own name being a link (a shared temporary folder someone else made first).
    void rootThatIsALinkIsRefused()
    {
        // The link lies beside the root and leads to the decoy, so a root that accepted it would
        // work on the decoy's files.
        const QString link = m_tmp.path() + QStringLiteral("/rootlink");
        QVERIFY(QFile::link(m_decoy, link));
        const FileRoot root(link);
        QVERIFY(!root.isValid());
        QVERIFY(root.errorString().contains(QLatin1String("symbolic link")));
        // The empty path means the root itself. An invalid root must not empty the folder its link
        // leads to, even when the caller ignores isValid().
        QVERIFY(!root.removeTree(QString(), {}, true));
        QCOMPARE(snapshot(m_decoy), m_decoyBefore);
    }

    void copiesAreWholeAndLeaveNoTemporary()
    {
        const FileRoot root(m_root);
        // Three full chunks of 1 MB and a last one of 17 bytes, so both the loop and its short
        // final read are exercised.
        const QByteArray big(3 * 1024 * 1024 + 17, 'x');
        writeFile(m_tmp.path() + QStringLiteral("/big.bin"), big);
        int pumps = 0;
        qint64 lastProgress = 0;
        WorkHooks hooks;
        // With no interval between calls, processEvents is expected for every chunk however fast
        // the disk is.
        hooks.pumpIntervalMs = 0;
        hooks.processEvents = [&] { ++pumps; };
        hooks.progress = [&](qint64 n) { lastProgress = n; };
        // The source lies outside the root: only the destination is confined to it.
        QVERIFY2(root.copyFrom(m_tmp.path() + QStringLiteral("/big.bin"),
                               QStringLiteral("inside/big.bin"), FileRoot::NewFile, hooks),
                 qPrintable(root.errorString()));
        QCOMPARE(readFile(m_root + QStringLiteral("/inside/big.bin")), big);
        QVERIFY(pumps >= 4); // one at least per chunk of 1 MB
        // Progress counts bytes copied so far, so the last call has to report the full 3145745.
        QCOMPARE(lastProgress, qint64(big.size()));
        // A taken name is kept as it was by a new-file copy, and replaced by a replacing one.
        QVERIFY(!root.copyFrom(m_tmp.path() + QStringLiteral("/big.bin"),
                               QStringLiteral("inside/song.mp3"), FileRoot::NewFile));
        // Exists tells a taken name from a path that was refused, and the old contents must have
        // survived the attempt.
        QCOMPARE(root.error(), FileRoot::Exists);
        QCOMPARE(readFile(m_root + QStringLiteral("/inside/song.mp3")), QByteArray("song"));
        QVERIFY(root.copyFrom(m_tmp.path() + QStringLiteral("/big.bin"),
                              QStringLiteral("inside/song.mp3"), FileRoot::ReplaceFile));
        QCOMPARE(readFile(m_root + QStringLiteral("/inside/song.mp3")), big);
        const QStringList left
                = QDir(m_root + QStringLiteral("/inside")).entryList(QDir::Hidden | QDir::Files);
        // Listing hidden files makes a leftover dot-named temporary show up as an extra entry. The
        // folder "deeper" is not listed, since the filter asks for files only.
        QCOMPARE(left, QStringList({"big.bin", "song.mp3"}));
    }

    void stoppedCopyLeavesNothing()
    {
        const FileRoot root(m_root);
        writeFile(m_tmp.path() + QStringLiteral("/big.bin"), QByteArray(4 * 1024 * 1024, 'y'));
        int chunks = 0;
        WorkHooks hooks;
        // Answers no to the first two calls and yes from the third on (1 > 2, 2 > 2, 3 > 2), so
        // the 4 MB copy is stopped partway.
        hooks.stopRequested = [&] { return ++chunks > 2; };
        QVERIFY(!root.copyFrom(m_tmp.path() + QStringLiteral("/big.bin"),
                               QStringLiteral("inside/song.mp3"), FileRoot::ReplaceFile, hooks));
        QCOMPARE(root.error(), FileRoot::Stopped);
        // The replacing copy must leave the old song until the new file is whole; writing straight
        // into the target would have cut it short by now.
        QCOMPARE(readFile(m_root + QStringLiteral("/inside/song.mp3")), QByteArray("song"));
        QCOMPARE(QDir(m_root + QStringLiteral("/inside")).entryList(QDir::Hidden | QDir::Files),
                 QStringList {"song.mp3"});
    }

    // Batched copies: nothing at a name before its batch is published; then each copy is at its
    // name, a replaced file gone only then, and a name taken meanwhile kept with the copy failed.
    void batchedCopiesReachTheirNamesTogether()
    {
        const FileRoot root(m_root);
        const QString src = m_tmp.path() + QStringLiteral("/src/");
        writeFile(src + QStringLiteral("a.bin"), "new a");
        writeFile(src + QStringLiteral("b.bin"), "new b");
        writeFile(src + QStringLiteral("c.bin"), "new c");
        QList<CopyBatch::Outcome> outcomes;
        auto temporaries = [&] {
            int n = 0;
            for (const QString &name :
                 QDir(m_root + QStringLiteral("/inside")).entryList(QDir::Hidden | QDir::Files))
                n += FileRoot::isTemporaryName(name);
            return n;
        };
        {
            CopyBatch batch(root);
            batch.published = [&](const CopyBatch::Outcome &o) { outcomes << o; };
            QVERIFY(batch.add(src + QStringLiteral("a.bin"), QStringLiteral("inside/a.mp3"),
                              FileRoot::NewFile));
            QVERIFY(batch.add(src + QStringLiteral("b.bin"), QStringLiteral("inside/song.mp3"),
                              FileRoot::ReplaceFile));
            QVERIFY(batch.add(src + QStringLiteral("c.bin"), QStringLiteral("inside/c.mp3"),
                              FileRoot::NewFile));
            // A missing source is refused at once and never reported later.
            QVERIFY(!batch.add(src + QStringLiteral("none.bin"), QStringLiteral("inside/n.mp3"),
                               FileRoot::NewFile));
            QCOMPARE(batch.size(), 3);
            QVERIFY(batch.holds(m_root + QStringLiteral("/inside/A.MP3")));
            QVERIFY(!batch.holds(QStringLiteral("inside/song2.mp3")));
            QVERIFY(outcomes.isEmpty());
            QVERIFY(!QFile::exists(m_root + QStringLiteral("/inside/a.mp3")));
            QCOMPARE(readFile(m_root + QStringLiteral("/inside/song.mp3")), QByteArray("song"));
            QCOMPARE(temporaries(), 3);
            writeFile(m_root + QStringLiteral("/inside/c.mp3"), "the user's c");

            QVERIFY(!batch.publish());
            QCOMPARE(batch.size(), 0);
        }
        QCOMPARE(outcomes.size(), 3);
        QVERIFY(outcomes[0].ok && !outcomes[0].replaced);
        QVERIFY(outcomes[1].ok && outcomes[1].replaced);
        QVERIFY(!outcomes[2].ok);
        QCOMPARE(outcomes[2].source, src + QStringLiteral("c.bin"));
        QVERIFY2(outcomes[2].why.contains(QStringLiteral("already exists")),
                 qPrintable(outcomes[2].why));
        QCOMPARE(readFile(m_root + QStringLiteral("/inside/a.mp3")), QByteArray("new a"));
        QCOMPARE(readFile(m_root + QStringLiteral("/inside/song.mp3")), QByteArray("new b"));
        QCOMPARE(readFile(m_root + QStringLiteral("/inside/c.mp3")), QByteArray("the user's c"));
        QCOMPARE(temporaries(), 0);
        QCOMPARE(snapshot(m_decoy), m_decoyBefore);

        // A second copy to a name waiting in the batch sees the first one there; copies never
        // published (dropped, or the batch gone) leave nothing, not even their temporaries.
        outcomes.clear();
        {
            CopyBatch batch(root);
            batch.published = [&](const CopyBatch::Outcome &o) { outcomes << o; };
            QVERIFY(batch.add(src + QStringLiteral("a.bin"), QStringLiteral("inside/d.mp3"),
                              FileRoot::NewFile));
            QVERIFY(!batch.add(src + QStringLiteral("b.bin"), QStringLiteral("inside/d.mp3"),
                               FileRoot::NewFile));
            QCOMPARE(root.error(), FileRoot::Exists);
            QCOMPARE(readFile(m_root + QStringLiteral("/inside/d.mp3")), QByteArray("new a"));
            QVERIFY(batch.add(src + QStringLiteral("b.bin"), QStringLiteral("inside/e.mp3"),
                              FileRoot::NewFile));
            batch.drop(QStringLiteral("the disk has gone"));
            QVERIFY(batch.add(src + QStringLiteral("c.bin"), QStringLiteral("inside/f.mp3"),
                              FileRoot::NewFile));
            QCOMPARE(temporaries(), 1);
        }
        QCOMPARE(outcomes.size(), 2);
        QVERIFY(outcomes[0].ok);
        QVERIFY(!outcomes[1].ok && outcomes[1].why.endsWith(QStringLiteral("the disk has gone")));
        QVERIFY(!QFile::exists(m_root + QStringLiteral("/inside/e.mp3")));
        QVERIFY(!QFile::exists(m_root + QStringLiteral("/inside/f.mp3")));
        QCOMPARE(temporaries(), 0);

        // A batch never holds more than MaxFiles copies: the last one publishes it.
        {
            CopyBatch batch(root);
            for (int i = 0; i < CopyBatch::MaxFiles; ++i)
                QVERIFY(batch.add(src + QStringLiteral("a.bin"),
                                  QStringLiteral("inside/deeper/%1.mp3").arg(i),
                                  FileRoot::NewFile));
            QCOMPARE(batch.size(), 0);
            QCOMPARE(QDir(m_root + QStringLiteral("/inside/deeper")).count(),
                     uint(CopyBatch::MaxFiles + 2));
        }

        // Copies one after another into a folder share its opening: each still lands in its own
        // folder, and a folder swapped for a link out of the root meanwhile leads nowhere out.
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/inside/one")));
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/inside/two")));
        {
            CopyBatch batch(root);
            QVERIFY(batch.add(src + QStringLiteral("a.bin"), QStringLiteral("inside/one/1.mp3"),
                              FileRoot::NewFile));
            QVERIFY(batch.add(src + QStringLiteral("b.bin"), QStringLiteral("inside/two/1.mp3"),
                              FileRoot::NewFile));
            QVERIFY(batch.add(src + QStringLiteral("c.bin"), QStringLiteral("inside/two/2.mp3"),
                              FileRoot::NewFile));
            QVERIFY(QDir(m_root + QStringLiteral("/inside"))
                            .rename(QStringLiteral("two"), QStringLiteral("moved")));
            QVERIFY(QFile::link(m_decoy, m_root + QStringLiteral("/inside/two")));
            // Into the folder it opened, or refused: either way not through the link.
            if (batch.add(src + QStringLiteral("a.bin"), QStringLiteral("inside/two/3.mp3"),
                          FileRoot::NewFile))
                QVERIFY(batch.holds(QStringLiteral("inside/two/3.mp3")));
            QVERIFY(!batch.add(src + QStringLiteral("a.bin"), QStringLiteral("inside/../../x.mp3"),
                               FileRoot::NewFile));
            QCOMPARE(root.error(), FileRoot::Refused);
            QVERIFY(batch.publish());
        }
        QCOMPARE(readFile(m_root + QStringLiteral("/inside/one/1.mp3")), QByteArray("new a"));
        QCOMPARE(readFile(m_root + QStringLiteral("/inside/moved/1.mp3")), QByteArray("new b"));
        QCOMPARE(readFile(m_root + QStringLiteral("/inside/moved/2.mp3")), QByteArray("new c"));
        QCOMPARE(QDir(m_root + QStringLiteral("/inside/one")).entryList(QDir::Files),
                 QStringList {"1.mp3"});
        QCOMPARE(snapshot(m_decoy), m_decoyBefore);
    }

    // A flush that waits long keeps the window alive: events go on while it runs elsewhere, and
    // its result comes back; with no window it simply runs here.
    void longWaitsKeepTheWindowAlive()
    {
        WorkHooks hooks;
        hooks.pumpIntervalMs = 10;
        int pumps = 0;
        hooks.processEvents = [&] { ++pumps; };
        const auto caller = std::this_thread::get_id();
        std::thread::id ranOn;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(hooks.whileWaiting([&] {
            ranOn = std::this_thread::get_id();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return EIO;
        }),
                 EIO);
        QVERIFY(clock.elapsed() >= 200);
        QVERIFY(ranOn != caller);
        QVERIFY2(pumps >= 5, qPrintable(QString::number(pumps)));

        const WorkHooks none;
        QCOMPARE(none.whileWaiting([&] {
            ranOn = std::this_thread::get_id();
            return 0;
        }),
                 0);
        QVERIFY(ranOn == caller);
    }

    // A source slow to give its bytes (a player being read) shows it at its first wait; from
    // then on it is read on a thread of its own and the window's events go on meanwhile.
    void slowSourceKeepsTheWindowAlive()
    {
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        const QByteArray chunk(64 * 1024, 's');
        std::thread writer([&chunk, w = fds[1]] {
            for (int i = 0; i < 4; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                for (qint64 done = 0; done < chunk.size();) {
                    const ssize_t n
                            = ::write(w, chunk.constData() + done, size_t(chunk.size() - done));
                    if (n <= 0)
                        break;
                    done += n;
                }
            }
            ::close(w);
        });
        WorkHooks hooks;
        hooks.pumpIntervalMs = 10;
        int pumps = 0;
        hooks.processEvents = [&] { ++pumps; };
        const FileRoot root(m_root);
        const bool copied = root.copyFile(fds[0], QStringLiteral("inside/piped.mp3"),
                                          FileRoot::NewFile, hooks);
        writer.join();
        ::close(fds[0]);
        QVERIFY2(copied, qPrintable(root.errorString()));
        QCOMPARE(readFile(m_root + QStringLiteral("/inside/piped.mp3")), chunk.repeated(4));
        // Three waits of 100 ms after the first: events about every 10 ms, not once a chunk.
        QVERIFY2(pumps >= 12, qPrintable(QString::number(pumps)));
    }

    void readersRefuseWhatIsNotARegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("folder") << "folder";
        QTest::newRow("device") << "device";
    }
    void readersRefuseWhatIsNotARegularFile()
    {
        QFETCH(QString, kind);
        QString path = m_root + QStringLiteral("/inside/thing");
        // Nobody opens this pipe for writing, so an ordinary blocking open for reading would hang
        // the test.
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == QLatin1String("folder"))
            QDir().mkpath(path);
        else
            path = QStringLiteral("/dev/zero");
        QString why;
        QFile f;
        QVERIFY(!RegularFile::open(f, path, &why)); // returns at once, not blocked on a writer
        QVERIFY2(why.contains(QLatin1String("not a regular file")), qPrintable(why));
        // The root is the folder that holds the thing, /dev for the device. The path therefore
        // lies inside the root, and the refusal is about the kind of file.
        const FileRoot root(QFileInfo(path).path());
        QVERIFY(!root.copyFrom(path, root.path() + QStringLiteral("/copy"), FileRoot::NewFile));
        if (kind != QLatin1String("device")) {
            QCOMPARE(root.openForReading(path), -1);
            // NotRegular and not Refused: the place is allowed, the kind of file is not.
            QCOMPARE(root.error(), FileRoot::NotRegular);
        }
    }

    void removeTreeKeepsLinkTargetsAndCallsHooks()
    {
        const FileRoot root(m_root);
        // Fifty files give the hook enough entries to be counted: it must run at least once for
        // each.
        for (int i = 0; i < 50; ++i)
            writeFile(m_root + QStringLiteral("/inside/deeper/f%1").arg(i), "x");
        // A removal that followed this link would empty the decoy; the snapshot below would show
        // it.
        QFile::link(m_decoy, m_root + QStringLiteral("/inside/deeper/link"));
        int steps = 0;
        WorkHooks hooks;
        hooks.pumpIntervalMs = 0;
        hooks.processEvents = [&] { ++steps; };
        QVERIFY2(root.removeTree(QStringLiteral("inside"), hooks), qPrintable(root.errorString()));
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/inside")));
        QVERIFY(steps >= 50);
        QCOMPARE(snapshot(m_decoy), m_decoyBefore);
        // Emptying the root keeps the root; a stop leaves the rest.
        writeFile(m_root + QStringLiteral("/a"), "a");
        writeFile(m_root + QStringLiteral("/b"), "b");
        // A stop is wanted from the very first call, so the removal has to ask before it deletes
        // and "a" must still be there.
        hooks.stopRequested = [] { return true; };
        // The empty path names the root, and the last argument asks for its contents to go while
        // the folder stays.
        QVERIFY(!root.removeTree(QString(), hooks, true));
        QCOMPARE(root.error(), FileRoot::Stopped);
        QVERIFY(QFileInfo::exists(m_root + QStringLiteral("/a")));
        // An empty hook means that nobody can stop the work, so the same call now runs to its end.
        hooks.stopRequested = {};
        QVERIFY(root.removeTree(QString(), hooks, true));
        QVERIFY(QFileInfo(m_root).isDir());
        // System is in the filter so that a broken link left behind would be listed as well. The
        // links made by init() have to be gone too.
        QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                        | QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(snapshot(m_decoy), m_decoyBefore);
    }

    void renameNeverReplacesUnlessAsked()
    {
        const FileRoot root(m_root);
        writeFile(m_root + QStringLiteral("/inside/other.mp3"), "other");
        // Both names are taken. A plain POSIX rename would silently replace song.mp3, so the
        // refusal has to come from FileRoot.
        QVERIFY(!root.rename(QStringLiteral("inside/other.mp3"),
                             QStringLiteral("inside/song.mp3")));
        QCOMPARE(root.error(), FileRoot::Exists);
        QCOMPARE(readFile(m_root + QStringLiteral("/inside/song.mp3")), QByteArray("song"));
        QVERIFY(root.rename(QStringLiteral("inside/other.mp3"), QStringLiteral("moved.mp3")));
        QCOMPARE(readFile(m_root + QStringLiteral("/moved.mp3")), QByteArray("other"));
        // Makes each missing level: a, then a/b, then a/b/c.
        QVERIFY(root.makeFolders(QStringLiteral("a/b/c")));
        QVERIFY(root.isFolder(QStringLiteral("a/b/c")));
        // The single-folder call reports a folder that is already there as an error, so a caller
        // can tell whether it made the folder itself.
        QVERIFY(!root.makeFolder(QStringLiteral("a/b")));
        QCOMPARE(root.error(), FileRoot::Exists);
        QVERIFY(root.makeFolders(QStringLiteral("private/one"), 0700));
        // The three bits must be clear. A folder made with the usual 0755 would have them all set;
        // with 0700 they are clear whatever the umask, since a umask only takes bits away.
        QCOMPARE(QFileInfo(m_root + QStringLiteral("/private/one")).permissions()
                         & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
                 QFile::Permissions());
    }

    // On exFAT through FUSE the rename cannot refuse a taken name by itself: a change of letter
    // case alone is still made, and a case twin of another file is still refused.
    void renameOfSpellingOnExfat()
    {
        if (::geteuid() != 0)
            QSKIP("the exFAT volume needs root");
        ExfatVolume vol(8);
        if (!vol.isValid())
            QSKIP(qPrintable(vol.error()));
        QVERIFY(QDir().mkpath(vol.volumePath() + QStringLiteral("/inside")));
        writeFile(vol.volumePath() + QStringLiteral("/inside/Song.mp3"), "song");
        writeFile(vol.volumePath() + QStringLiteral("/inside/other.mp3"), "other");
        const FileRoot root(vol.volumePath());
        QVERIFY2(root.rename(QStringLiteral("inside/Song.mp3"), QStringLiteral("inside/SONG.mp3")),
                 qPrintable(root.errorString()));
        QVERIFY(!root.rename(QStringLiteral("inside/other.mp3"),
                             QStringLiteral("inside/song.MP3")));
        QCOMPARE(root.error(), FileRoot::Exists);
        QCOMPARE(QDir(vol.volumePath() + QStringLiteral("/inside")).entryList(QDir::Files),
                 QStringList({"other.mp3", "SONG.mp3"}));
        QCOMPARE(readFile(vol.volumePath() + QStringLiteral("/inside/SONG.mp3")),
                 QByteArray("song"));
    }

    void atomicWriterAndDeadTemporaries()
    {
        const FileRoot root(m_root);
        // Two names a dead temporary may have. Both files are here before any writer opens, and
        // nobody is using them.
        writeFile(m_root + QStringLiteral("/inside/.l4tmp-dead"), "dead");
        writeFile(m_root + QStringLiteral("/inside/.l4part-1234.tmp"), "dead");
        {
            // The braces end the writer's life before the file is read back.
            AtomicWriter w(root, QStringLiteral("inside/list.lst"));
            QVERIFY(w.open());
            QVERIFY(w.write("first"));
            // A writer still at work is not a dead one.
            QCOMPARE(root.removeStaleTemporaries(QStringLiteral("inside")), 2);
            QVERIFY(w.commit());
        }
        QCOMPARE(readFile(m_root + QStringLiteral("/inside/list.lst")), QByteArray("first"));
        {
            // Destroying a writer without commit() must drop "second" and leave the earlier
            // contents in place.
            AtomicWriter w(root, QStringLiteral("inside/list.lst"));
            QVERIFY(w.open());
            QVERIFY(w.write("second"));
        } // not committed
        QCOMPARE(readFile(m_root + QStringLiteral("/inside/list.lst")), QByteArray("first"));
        // Neither the dead temporaries nor those of the two writers may remain, and hidden names
        // are listed to prove it.
        QCOMPARE(QDir(m_root + QStringLiteral("/inside")).entryList(QDir::Hidden | QDir::Files),
                 QStringList({"list.lst", "song.mp3"}));
    }

    // Many small writes gathered, big ones after them: the bytes arrive whole and in order, and
    // nothing is under the name before commit().
    void atomicWriterGathersInOrder()
    {
        const FileRoot root(m_root);
        QByteArray expected;
        AtomicWriter w(root, QStringLiteral("inside/many.sql"), AtomicWriter::Gathered);
        QVERIFY(w.open());
        for (int i = 0; i < 20000; ++i) {
            const QByteArray line = i % 5000 == 4999 ? QByteArray(300 * 1024, char('a' + i % 26))
                                                     : "INSERT " + QByteArray::number(i) + ";\n";
            QVERIFY(w.write(line));
            expected += line;
        }
        QVERIFY(!QFile::exists(m_root + QStringLiteral("/inside/many.sql")));
        QVERIFY(w.commit());
        QCOMPARE(readFile(m_root + QStringLiteral("/inside/many.sql")), expected);
        QVERIFY(QFile::remove(m_root + QStringLiteral("/inside/many.sql")));
    }

    // Folders held for a batch are let go when one is renamed or removed through the root: a
    // path then leads to the folder now under that name, never to the one that went.
    void heldFoldersFollowRenamesAndRemovals()
    {
        const FileRoot root(m_root);
        QVERIFY(root.makeFolders(QStringLiteral("held/a")));
        writeFile(m_root + QStringLiteral("/held/a/song.mp3"), "song");
        {
            FileRoot::HeldFolders held(root);
            QVERIFY(root.exists(QStringLiteral("held/a/song.mp3")));
            QVERIFY(root.rename(QStringLiteral("held/a"), QStringLiteral("held/b")));
            QVERIFY(root.makeFolder(QStringLiteral("held/a")));
            QVERIFY(!root.exists(QStringLiteral("held/a/song.mp3")));
            QVERIFY(root.rename(QStringLiteral("held/b/song.mp3"),
                                QStringLiteral("held/a/song.mp3")));
            QVERIFY(QFile::exists(m_root + QStringLiteral("/held/a/song.mp3")));
            QVERIFY(root.isFolder(QStringLiteral("held/b")));
            QVERIFY(root.removeFolder(QStringLiteral("held/b")));
            QVERIFY(!root.isFolder(QStringLiteral("held/b")));
            QVERIFY(root.remove(QStringLiteral("held/a/song.mp3")));
            QVERIFY(root.removeTree(QStringLiteral("held/a")));
            QVERIFY(root.makeFolders(QStringLiteral("held/a/deeper")));
            QVERIFY(root.isFolder(QStringLiteral("held/a/deeper")));
        }
        QVERIFY(root.removeTree(QStringLiteral("held")));
    }

    // Another process's run holds the drive (flock(1) stands for it, as any program locking the
    // folder would): its temporaries are not dead, in the drive's root or below it, and the drive
    // is not taken. Once it ends they are.
    void temporariesOfAnotherRunAreNotDead()
    {
        const QString sub = m_root + QStringLiteral("/inside");
        writeFile(sub + QStringLiteral("/.l4tmp-of-the-other-run"), "on its way");
        const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
        if (flock.isEmpty())
            QSKIP("flock(1) of util-linux is not installed");
        QProcess other;
        // Without a fork: the process killed below is the one holding the lock.
        other.start(flock,
                    {QStringLiteral("--no-fork"), m_root, QStringLiteral("sleep"),
                     QStringLiteral("60")});
        QVERIFY(other.waitForStarted());
        auto end = qScopeGuard([&] {
            other.kill();
            other.waitForFinished();
        });
        QElapsedTimer waited;
        waited.start();
        while (DriveLock::take(m_root).outcome() != DriveLock::InUse)
            QVERIFY2(waited.elapsed() < 10000, "the other process never held the lock");

        QCOMPARE(FileRoot(m_root).removeStaleTemporaries(QStringLiteral("inside")), 0);
        QCOMPARE(FileRoot(sub).removeStaleTemporaries(QString()), 0);
        QVERIFY(QFile::exists(sub + QStringLiteral("/.l4tmp-of-the-other-run")));
        const DriveLock refused = DriveLock::take(sub + QStringLiteral("/.."));
        QCOMPARE(refused.outcome(), DriveLock::InUse);
        QVERIFY(!refused.isHeld());

        end.dismiss();
        other.kill();
        QVERIFY(other.waitForFinished());
        QCOMPARE(FileRoot(sub).removeStaleTemporaries(QString()), 1);
        QVERIFY(!QFile::exists(sub + QStringLiteral("/.l4tmp-of-the-other-run")));
    }

    // Steps of one process take the lock inside each other; it goes with the last of them, and
    // the process's own temporaries in progress are still told apart from dead ones.
    void nestedLocksOfOneProcess()
    {
        const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
        if (flock.isEmpty())
            QSKIP("flock(1) of util-linux is not installed");
        // Whether another process could take the lock now.
        auto freeForAnother = [&] {
            return QProcess::execute(flock, {QStringLiteral("-n"), m_root, QStringLiteral("true")})
                    == 0;
        };
        DriveLock outer = DriveLock::take(m_root);
        QVERIFY(outer.isHeld());
        {
            DriveLock inner = DriveLock::take(m_root + QStringLiteral("/"));
            QVERIFY(inner.isHeld());
            writeFile(m_root + QStringLiteral("/inside/.l4tmp-dead"), "dead");
            QCOMPARE(FileRoot(m_root).removeStaleTemporaries(QStringLiteral("inside")), 1);
        }
        QVERIFY(!freeForAnother());
        DriveLock moved = std::move(outer);
        QVERIFY(!outer.isHeld());
        QVERIFY(moved.isHeld());
        QVERIFY(!freeForAnother());
        moved.release();
        QVERIFY(freeForAnother());
        QCOMPARE(DriveLock::take(m_root + QStringLiteral("/none")).outcome(), DriveLock::Failed);
    }

    // The successor of a private or another user's file is theirs before its first byte: no
    // moment in which others may read it.
    void atomicWriterTemporaryTakesTheOldMode()
    {
        const FileRoot root(m_root);
        const QString path = m_root + QStringLiteral("/inside/private.mp3");
        writeFile(path, "old");
        const QByteArray name = QFile::encodeName(path);
        const bool asRoot = ::geteuid() == 0;
        if (asRoot)
            QCOMPARE(::chown(name.constData(), 4321, 4322), 0);
        QCOMPARE(::chmod(name.constData(), 0600), 0);
        AtomicWriter w(root, QStringLiteral("inside/private.mp3"));
        QVERIFY(w.open());
        QString temporary;
        for (const QString &n :
             QDir(m_root + QStringLiteral("/inside")).entryList(QDir::Hidden | QDir::Files))
            if (FileRoot::isTemporaryName(n))
                temporary = m_root + QStringLiteral("/inside/") + n;
        QVERIFY(!temporary.isEmpty());
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(temporary).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);
        QCOMPARE(st.st_size, off_t(0));
        if (asRoot) {
            QCOMPARE(int(st.st_uid), 4321);
            QCOMPARE(int(st.st_gid), 4322);
        }
        QVERIFY(w.write("new"));
        QVERIFY(w.commit());
        QCOMPARE(::stat(name.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);
        QCOMPARE(readFile(path), QByteArray("new"));
        QVERIFY(QFile::remove(path));
    }

    // One folder holds the other by their real names: a backup folder on the player, or one that
    // holds the player, must be told from a folder beside it whatever the spelling.
    void foldersOverlap_data()
    {
        QTest::addColumn<QString>("a"); // below the temporary folder, or absolute
        QTest::addColumn<QString>("b");
        // holdsOrIs() has a direction and overlap() has none, so a row needs both: root/inside
        // does not hold root, yet the two overlap.
        QTest::addColumn<bool>("aHoldsB");
        QTest::addColumn<bool>("overlap");
        QTest::newRow("the same folder") << "root"
                                         << "root" << true << true;
        QTest::newRow("trailing slashes") << "root//"
                                          << "root/" << true << true;
        QTest::newRow("a folder below") << "root"
                                        << "root/inside/deeper" << true << true;
        QTest::newRow("the folder above") << "root/inside"
                                          << "root" << false << true;
        // "root" is a prefix of "rootcopy" as text. The comparison has to respect whole folder
        // names, or this row gives true.
        QTest::newRow("a name that starts alike") << "root"
                                                  << "rootcopy" << false << false;
        QTest::newRow("a folder beside") << "root"
                                         << "decoy" << false << false;
        // "root/inside/.." is root once resolved, and root holds root/inside.
        QTest::newRow("dots in the spelling") << "root/inside/.."
                                              << "root/inside" << true << true;
        // By its real name the link is the decoy, which holds decoy/sub though the two spellings
        // share nothing.
        QTest::newRow("a link to the folder beside") << "root/outlink"
                                                     << "decoy/sub" << true << true;
        // The opposite case: as text the second path lies below root, but it resolves to
        // decoy/sub, which is outside.
        QTest::newRow("below a link that leads out") << "root"
                                                     << "root/outlink/sub" << false << false;
        // A folder that does not exist has no real name to compare, so the answer is false even
        // though its spelling lies below root.
        QTest::newRow("a folder that is not there") << "root/nothing"
                                                    << "root" << false << false;
        // "/" already ends in a separator. Code that adds another before comparing would look for
        // "//" and miss what lies below.
        QTest::newRow("the root of the file system") << "/"
                                                     << "root" << true << true;
    }
    void foldersOverlap()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, aHoldsB);
        QFETCH(bool, overlap);
        // init() does not make this folder. If it were missing, the "starts alike" row would pass
        // for that reason alone and prove nothing about the names.
        QDir().mkpath(m_tmp.path() + QStringLiteral("/rootcopy"));
        auto path = [&](const QString &p) {
            return p.startsWith(QLatin1Char('/')) ? p : m_tmp.path() + QLatin1Char('/') + p;
        };
        QCOMPARE(FolderPaths::holdsOrIs(path(a), path(b)), aHoldsB);
        QCOMPARE(FolderPaths::overlap(path(a), path(b)), overlap);
        // Swapping the arguments must not change the answer, unlike with holdsOrIs() above.
        QCOMPARE(FolderPaths::overlap(path(b), path(a)), overlap);
    }

    // A locked file anywhere below a folder is found before anything there is removed; what a
    // link leads to is not looked at.
    void lockedEntriesAreFound()
    {
        const QString song = m_root + QStringLiteral("/inside/song.mp3");
        const QString precious = m_decoy + QStringLiteral("/precious.mp3");
        // An empty string means that nothing is locked; a folder that does not exist gives the
        // same answer.
        QCOMPARE(LockedEntries::firstLocked(m_root), QString());
        QCOMPARE(LockedEntries::firstLocked(m_root + QStringLiteral("/nothing")), QString());

        const QString chattr = QStandardPaths::findExecutable(QStringLiteral("chattr"));
        // Sets or clears the flag on both files in one call. It gives false when chattr is
        // missing, cannot start or reports an error.
        auto setImmutable = [&](bool on) {
            return !chattr.isEmpty()
                    && QProcess::execute(
                               chattr,
                               {on ? QStringLiteral("+i") : QStringLiteral("-i"), song, precious})
                    == 0;
        };
        // Clears the flag on every way out, also after a failed check or the skip below, both of
        // which return early. Otherwise cleanup() could not delete the locked files. It is
        // declared before the first +i, so a half-done change is undone too.
        struct Unlock
        {
            std::function<bool(bool)> set;
            ~Unlock() { set(false); }
        } unlock {setImmutable};
        if (!setImmutable(true))
            QSKIP("chattr +i is not available here (it needs root and a file system with the "
                  "flag)");

        QVERIFY(LockedEntries::hasLockedFlag(song));
        QCOMPARE(LockedEntries::firstLocked(m_root), song);
        QCOMPARE(LockedEntries::firstLocked(song), song);
        // The lock is on a file one level up, so this subfolder has nothing to report.
        QCOMPARE(LockedEntries::firstLocked(m_root + QStringLiteral("/inside/deeper")), QString());
        // The links to the locked file beside the root and to its folder are links, not locked.
        QVERIFY(!LockedEntries::hasLockedFlag(m_root + QStringLiteral("/filelink")));
        // The link leads to a folder with a locked file. Empty here means that the link was not
        // followed, even as the starting point.
        QCOMPARE(LockedEntries::firstLocked(m_root + QStringLiteral("/outlink")), QString());
        // Cleared by hand so that the next line can see the change; the destructor clearing it
        // again does no harm.
        QVERIFY(setImmutable(false));
        QCOMPARE(LockedEntries::firstLocked(m_root), QString());
    }
};

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestFileOps)
#include "tst_fileops.moc"
