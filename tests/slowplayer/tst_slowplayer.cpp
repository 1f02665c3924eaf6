// Copies onto a player as slow as the real one (exFAT on a rate-limited device): what the core
// reports as done is on the device, a stop leaves nothing behind, and progress follows the device.
#include "support/slowplayer.h"

#include "fileops/fileroot.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace {

const qint64 MB = 1024 * 1024;

// Bytes of one seed: every file different, so a copy of the wrong one shows.
QByteArray bytesOf(qint64 size, quint32 seed)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (int i = 0; i + 4 <= bytes.size(); i += 4) {
        const quint32 v = gen.generate();
        memcpy(bytes.data() + i, &v, 4);
    }
    for (int i = bytes.size() & ~3; i < bytes.size(); ++i)
        bytes[i] = char(gen.generate());
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList temporariesIn(const QString &folder)
{
    QStringList found;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (FileRoot::isTemporaryName(name))
            found << name;
    return found;
}

// Size of the copy's temporary in `folder`, -1 while there is none.
qint64 temporarySize(const QString &folder)
{
    const QStringList temps = temporariesIn(folder);
    return temps.isEmpty() ? -1 : QFileInfo(folder + QLatin1Char('/') + temps.first()).size();
}

qint64 freeBlocks(const QString &path)
{
    struct statvfs st;
    return ::statvfs(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.f_bfree) : -1;
}

} // namespace

class TstSlowPlayer : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<SlowPlayer> m_player;
    QTemporaryDir m_sources;
    int m_folders = 0;

    QString source(qint64 size, quint32 seed)
    {
        const QString path = m_sources.filePath(QStringLiteral("%1-%2.mp3").arg(size).arg(seed));
        if (!QFile::exists(path))
            writeFile(path, bytesOf(size, seed));
        return path;
    }
    // A fresh folder on the player for each case, so no case sees another's files.
    QString freshFolder()
    {
        const QString rel = QStringLiteral("Case%1").arg(++m_folders);
        QDir().mkpath(m_player->volumePath() + QLatin1Char('/') + rel);
        return rel;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sources.isValid());
        m_player = std::make_unique<SlowPlayer>(128, 20);
        if (!m_player->isValid())
            QSKIP(qPrintable(m_player->error()));
    }
    void cleanupTestCase() { m_player.reset(); }

    // Once a copy has returned, every byte of it has reached the device: none is left in the
    // computer's memory for a pulled cable to lose.
    void copiesAreOnTheDeviceWhenTheyReturn()
    {
        const QString folder = freshFolder();
        const QString absFolder = m_player->volumePath() + QLatin1Char('/') + folder;
        // The device's count must see bytes that are only in memory, or it proves nothing (the
        // machine may be writing everything back at once, under heavy load from elsewhere).
        const qint64 beforePlain = m_player->bytesWritten();
        QVERIFY(writeFile(absFolder + QStringLiteral("/plain.mp3"), bytesOf(4 * MB, 99)));
        if (m_player->bytesWritten() - beforePlain >= 4 * MB)
            QSKIP("a plain write reached the device at once: the count cannot tell a flush here");

        FileRoot root(m_player->volumePath());
        QVERIFY(root.syncDisk());
        for (quint32 i = 0; i < 3; ++i) {
            const QString src = source(4 * MB, i + 1);
            const QString dst = folder + QStringLiteral("/Song %1.mp3").arg(i);
            const qint64 before = m_player->bytesWritten();
            QVERIFY2(root.copyFrom(src, dst, FileRoot::NewFile, WorkHooks::forEventLoop()),
                     qPrintable(root.errorString()));
            const qint64 sent = m_player->bytesWritten() - before;
            QVERIFY2(sent >= 4 * MB,
                     qPrintable(QStringLiteral("%1 returned with only %2 of its 4 MB on the device")
                                        .arg(dst)
                                        .arg(sent)));
            QCOMPARE(readFile(m_player->volumePath() + QLatin1Char('/') + dst), readFile(src));
        }
    }

    // Copies of a batch are at their names only once it is published, and then every byte of
    // them is on the device.
    void batchIsOnTheDeviceWhenPublished()
    {
        const qint64 size = 256 * 1024;
        const QString folder = freshFolder();
        const QString absFolder = m_player->volumePath() + QLatin1Char('/') + folder;
        FileRoot root(m_player->volumePath());
        QVERIFY(root.syncDisk());
        const qint64 before = m_player->bytesWritten();
        CopyBatch batch(root);
        for (quint32 i = 0; i < 3; ++i)
            QVERIFY2(batch.add(source(size, 20 + i), folder + QStringLiteral("/Song %1.mp3").arg(i),
                               FileRoot::NewFile, WorkHooks::forEventLoop()),
                     qPrintable(root.errorString()));
        QCOMPARE(batch.size(), 3);
        QVERIFY(!QFile::exists(absFolder + QStringLiteral("/Song 0.mp3")));
        QVERIFY(batch.publish(WorkHooks::forEventLoop()));
        const qint64 sent = m_player->bytesWritten() - before;
        QVERIFY2(sent >= 3 * size, qPrintable(QString::number(sent)));
        for (quint32 i = 0; i < 3; ++i)
            QCOMPARE(readFile(absFolder + QStringLiteral("/Song %1.mp3").arg(i)),
                     readFile(source(size, 20 + i)));
        QCOMPARE(temporariesIn(absFolder), QStringList());
    }

    void stopLeavesNothingBehind_data()
    {
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<bool>("replace");
        // 0: at the first look at the stop flag; 1: with about half the file written;
        // 2: with every byte in the temporary, before it is published.
        QTest::newRow("new file, before the first chunk") << 0 << false;
        QTest::newRow("new file, half written") << 1 << false;
        QTest::newRow("new file, all written, not yet renamed") << 2 << false;
        QTest::newRow("replacing, half written") << 1 << true;
        QTest::newRow("replacing, all written, not yet renamed") << 2 << true;
    }
    // STOP during a copy of several MB: the copy ends as Stopped, neither the new file nor its
    // temporary is on the player (nor their clusters), and a file being replaced is untouched.
    void stopLeavesNothingBehind()
    {
        QFETCH(int, stopAt);
        QFETCH(bool, replace);
        const qint64 size = 8 * MB;
        const QString folder = freshFolder();
        const QString absFolder = m_player->volumePath() + QLatin1Char('/') + folder;
        const QString dst = folder + QStringLiteral("/Video.mp4");
        const QString absDst = m_player->volumePath() + QLatin1Char('/') + dst;
        const QByteArray old = "the song that was there";
        if (replace)
            QVERIFY(writeFile(absDst, old));
        FileRoot root(m_player->volumePath());
        QVERIFY(root.syncDisk());
        const qint64 freeBefore = freeBlocks(absFolder);

        int queries = 0;
        qint64 seenInTemporary = -1;
        WorkHooks hooks = WorkHooks::forEventLoop([&] {
            ++queries;
            const qint64 inTemporary = temporarySize(absFolder);
            seenInTemporary = std::max(seenInTemporary, inTemporary);
            switch (stopAt) {
            case 0:
                return true;
            case 1:
                return inTemporary >= size / 2;
            default:
                return inTemporary == size;
            }
        });
        QVERIFY(!root.copyFrom(source(size, 7), dst,
                               replace ? FileRoot::ReplaceFile : FileRoot::NewFile, hooks));
        QCOMPARE(root.error(), FileRoot::Stopped);
        if (stopAt > 0) {
            // It was stopped while it ran, at a look between its chunks.
            QVERIFY2(queries > 1, "the stop flag was read only once");
            QVERIFY(seenInTemporary >= (stopAt == 1 ? size / 2 : size));
        }
        QCOMPARE(temporariesIn(absFolder), QStringList());
        if (replace)
            QCOMPARE(readFile(absDst), old);
        else
            QVERIFY(!QFileInfo::exists(absDst));
        QVERIFY(root.syncDisk());
        QCOMPARE(freeBlocks(absFolder), freeBefore);
    }

    // A copy reads the stop flag and keeps the window alive at every chunk of 1 MB, however
    // fast the disk takes them.
    void hooksAreCalledBetweenChunks()
    {
        const qint64 size = 6 * MB;
        const QString folder = freshFolder();
        int queries = 0;
        int pumps = 0;
        WorkHooks hooks;
        hooks.pumpIntervalMs = 0; // every pump is let through, so pumps count chunks
        hooks.processEvents = [&] { ++pumps; };
        hooks.stopRequested = [&] {
            ++queries;
            return false;
        };
        FileRoot root(m_player->volumePath());
        QVERIFY2(root.copyFrom(source(size, 8), folder + QStringLiteral("/Song.mp3"),
                               FileRoot::NewFile, hooks),
                 qPrintable(root.errorString()));
        QVERIFY2(queries >= size / MB, qPrintable(QString::number(queries)));
        QVERIFY2(pumps >= size / MB, qPrintable(QString::number(pumps)));
    }

    // A song read from the player whose first megabytes the computer still holds: those come at
    // once, so the copy trusts the disk, and the rest comes from the slow device. Reading that
    // rest must not hold the window for a chunk's time on the device (a megabyte at 5 MB/s).
    void cachedStartKeepsTheWindowAlive()
    {
        SlowPlayer slow(64, 5);
        if (!slow.isValid())
            QSKIP(qPrintable(slow.error()));
        const qint64 size = 12 * MB;
        const QString name = QStringLiteral("Cached start.mp3");
        FileRoot player(slow.volumePath());
        QVERIFY2(player.copyFrom(source(size, 11), name, FileRoot::NewFile),
                 qPrintable(player.errorString()));
        const QString path = slow.volumePath() + QLatin1Char('/') + name;
        // Without the read-ahead of the volume's file system, which would bring the rest from
        // the device while the start is read.
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QFile readAhead(QStringLiteral("/sys/class/bdi/%1:%2/read_ahead_kb")
                                .arg(major(st.st_dev))
                                .arg(minor(st.st_dev)));
        if (!readAhead.open(QIODevice::ReadWrite))
            QSKIP("the volume's read-ahead cannot be set here");
        const QByteArray readAheadWas = readAhead.readAll();
        const auto restore = qScopeGuard([&] {
            readAhead.seek(0);
            readAhead.write(readAheadWas);
        });
        QVERIFY(readAhead.seek(0) && readAhead.write("0\n") == 2 && readAhead.flush());
        QVERIFY(slow.dropCaches());
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.read(9 * MB).size(), qint64(9 * MB)); // now in the computer's memory
        }
        WorkHooks hooks;
        hooks.pumpIntervalMs = 5;
        QElapsedTimer sincePump;
        qint64 longest = 0;
        hooks.processEvents = [&] {
            longest = std::max(longest, sincePump.elapsed());
            sincePump.start();
        };
        const FileRoot local(m_sources.path());
        sincePump.start();
        QVERIFY2(local.copyFrom(path, QStringLiteral("cached-start copy.mp3"), FileRoot::NewFile,
                                hooks),
                 qPrintable(local.errorString()));
        QCOMPARE(readFile(m_sources.filePath(QStringLiteral("cached-start copy.mp3"))),
                 readFile(path));
        QVERIFY2(longest < 80, qPrintable(QStringLiteral("the window waited %1 ms").arg(longest)));
    }

    void progressFollowsTheDevice_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty") << qint64(0);
        QTest::newRow("one chunk") << MB;
        QTest::newRow("chunks and a tail") << 5 * MB + 123;
        QTest::newRow("several flush windows") << 24 * MB;
    }
    // The progress hook counts bytes on the device: it never goes back, never runs ahead of what
    // the device has been handed, and ends at the file's size.
    void progressFollowsTheDevice()
    {
        QFETCH(qint64, size);
        const QString src = source(size, 9);
        const QString dst = freshFolder() + QStringLiteral("/Song.mp3");
        FileRoot root(m_player->volumePath());
        QVERIFY(root.syncDisk());
        const qint64 before = m_player->bytesWritten();
        QList<qint64> reported;
        QList<qint64> onDevice;
        WorkHooks hooks = WorkHooks::forEventLoop();
        hooks.progress = [&](qint64 bytes) {
            reported << bytes;
            onDevice << m_player->bytesWritten() - before;
        };
        QVERIFY2(root.copyFrom(src, dst, FileRoot::NewFile, hooks), qPrintable(root.errorString()));
        QVERIFY(!reported.isEmpty());
        QCOMPARE(reported.last(), size);
        for (int i = 0; i < reported.size(); ++i) {
            if (i > 0)
                QVERIFY2(reported.at(i) >= reported.at(i - 1),
                         qPrintable(QStringLiteral("progress went back from %1 to %2")
                                            .arg(reported.at(i - 1))
                                            .arg(reported.at(i))));
            QVERIFY2(reported.at(i) <= onDevice.at(i),
                     qPrintable(QStringLiteral("progress said %1 bytes, the device had %2")
                                        .arg(reported.at(i))
                                        .arg(onDevice.at(i))));
        }
    }
};

QTEST_GUILESS_MAIN(TstSlowPlayer)
#include "tst_slowplayer.moc"
