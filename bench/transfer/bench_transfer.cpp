// Dropping a folder of 2,000 songs of 1 MB onto the player, as the user does it: a drop event on
// the transfer page (shown offscreen, with a progress bar and an action label connected as the
// main window connects them), timed until the page leaves its running state, so the page's event
// processing, progress signals, painting and drive checks are all counted. The copy is durable
// (every file flushed, the disk synced before "done"), so the baseline is `cp -r` of the same
// folder to the same place followed by `sync -f` of that disk, in the same run.
//
// Two more figures show where the time goes: the bare copier (TransferCopy without the page) and
// the floor of a durable copy, a plain loop that copies the files to temporaries, flushes them,
// renames them and flushes the folder, in batches, as the drop does.
//
// On a real exFAT loop volume when one can be had, and always on a local folder. The sides run
// in turn, Rounds times; medians count. Each figure is also printed as a ROW line for the table
// of `make bench`.
#include "support/exfatvolume.h"
#include "support/playervolume.h"
#include "support/scripteddialogs.h"
#include "transfer/transfer.h"
#include "transfer/transfercopy.h"
#include "ui/progresssteps.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const int Files = 2000;
const qint64 FileSize = 1024 * 1024;
const int Rounds = 3;
// The page against cp -r + sync: on the player's exFAT, and on a local folder.
const double ExfatGoal = 0.9;
const double LocalGoal = 0.8;

bool makeSource(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    QByteArray bytes(int(FileSize), 0);
    for (int i = 0; i < Files; ++i) {
        for (int k = 0; k < bytes.size(); k += 4096)
            bytes[k] = char(i + k / 4096); // every file different
        QFile f(folder + QStringLiteral("/Song %1.mp3").arg(i, 4, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// Reads the source once, so no side pays for the first read from disk.
void warm(const QString &folder)
{
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(1 << 20).isEmpty()) { }
    }
}

// Number of files and bytes below `folder`: a copy that lost files must not look fast.
QPair<int, qint64> tally(const QString &folder)
{
    int n = 0;
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
        bytes += it.fileInfo().size();
    }
    return {n, bytes};
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

double cpSyncSeconds(const QString &source, const QString &destination)
{
    QElapsedTimer t;
    t.start();
    if (!run(QStringLiteral("cp"), {QStringLiteral("-r"), source, destination})
        || !run(QStringLiteral("sync"), {QStringLiteral("-f"), destination}))
        return -1;
    return t.nsecsElapsed() / 1e9;
}

// The main window's side of the page: its progress bar and action label, fed as it feeds them.
class Shell : public QWidget
{
public:
    explicit Shell(Transfer *page)
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(page);
        layout->addWidget(label);
        layout->addWidget(bar);
        connect(page, &Transfer::setProgressBarVisible, this, [this](bool visible) {
            steps.flush();
            bar->setValue(0);
            bar->setFormat(QStringLiteral("%p%"));
            label->setText(QString());
            bar->setVisible(visible);
            label->setVisible(visible);
        });
        connect(page, &Transfer::setProgressBarMinVal, this, [this](int v) {
            steps.flush();
            bar->setMinimum(v);
        });
        connect(page, &Transfer::setProgressBarMaxVal, this, [this](int v) {
            steps.flush();
            bar->setMaximum(v);
        });
        connect(page, &Transfer::setProgressBarFormat, this, [this](const QString &f) {
            steps.flush();
            bar->setFormat(f);
        });
        connect(page, &Transfer::updateProgressBarVal, this, [this](int v) {
            steps.drop();
            bar->setValue(v);
        });
        connect(page, &Transfer::increaseProgressBarVal, this, [this] { steps.step(); });
        connect(page, &Transfer::updateLabelAction, label, &QLabel::setText);
    }
    QProgressBar *bar = new QProgressBar;
    QLabel *label = new QLabel;
    // The bar's steps as the main window shows them.
    ProgressSteps steps {bar};
};

void sendDrop(Transfer *page, const QString &source)
{
    const QPoint pos = page->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))
                               ->geometry()
                               .center();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(source + QLatin1Char('/'))});
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &enter);
    QDragMoveEvent move(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &move);
    QDropEvent drop(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &drop);
}

// The drop as the user makes it: the page open on the player, EXPLORE PC pressed, the folder
// dropped on the drop zone; timed until the page is idle again (the disk synced, the views read
// afresh).
double pageSeconds(const QString &source, const QString &drive, int *boxes)
{
    ScriptedDialogs dialogs;
    auto *page = new Transfer;
    Shell shell(page);
    page->setDrivePath(drive + QLatin1Char('/'));
    page->show();
    shell.resize(1024, 700);
    shell.show();
    page->findChild<QPushButton *>(QStringLiteral("pButPc"))->click();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 20);

    QElapsedTimer t;
    t.start();
    sendDrop(page, source);
    if (!page->isRunning())
        return -1;
    while (page->isRunning())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    const double s = t.nsecsElapsed() / 1e9;
    *boxes = dialogs.asked.size();
    return *boxes == 0 ? s : -1;
}

double bareSeconds(const QString &source, const QString &intoFolder)
{
    TransferCopy copy;
    QElapsedTimer t;
    t.start();
    copy.setDrive(intoFolder);
    copy.countFiles(source);
    copy.copyItem(source + QLatin1Char('/'), intoFolder);
    copy.finishDrop();
    const double s = t.nsecsElapsed() / 1e9;
    return copy.copiedCount == Files && copy.failedCount == 0 ? s : -1;
}

// The least a durable copy of each file costs: the files copied in the kernel to temporaries,
// 64 at a time; then the disk flushed once, each one renamed to its name, and the folder flushed
// once; the disk synced at the end. No file reaches its name before its bytes are on the device.
double floorSeconds(const QString &source, const QString &destination)
{
    const int Batch = 64;
    QElapsedTimer t;
    t.start();
    if (::mkdir(QFile::encodeName(destination).constData(), 0777) != 0)
        return -1;
    const int dir = ::open(QFile::encodeName(destination).constData(), O_RDONLY | O_DIRECTORY);
    if (dir < 0)
        return -1;
    ::fsync(dir);
    bool ok = true;
    std::vector<char> buffer(1 << 20);
    const QStringList names = QDir(source).entryList(QDir::Files, QDir::Unsorted);
    auto temporary = [](int i) { return QByteArray(".floor.") + QByteArray::number(i); };
    for (int first = 0; ok && first < names.size(); first += Batch) {
        const int end = std::min<int>(names.size(), first + Batch);
        std::vector<int> outs;
        for (int i = first; ok && i < end; ++i) {
            const int in = ::open(
                    QFile::encodeName(source + QLatin1Char('/') + names[i]).constData(), O_RDONLY);
            const int out
                    = ::openat(dir, temporary(i).constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            ssize_t n = 1;
            bool kernelCopy = true;
            while (in >= 0 && out >= 0 && n > 0) {
                if (kernelCopy) {
                    n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 20, 0);
                    if (n < 0) { // not offered by this file system: read and write
                        kernelCopy = false;
                        n = 1;
                    }
                    continue;
                }
                n = ::read(in, buffer.data(), buffer.size());
                if (n > 0 && ::write(out, buffer.data(), size_t(n)) != n)
                    n = -1;
            }
            ok = in >= 0 && out >= 0 && n == 0;
            if (in >= 0)
                ::close(in);
            if (out >= 0)
                outs.push_back(out);
        }
        // One flush of the disk for the batch, as the drop makes it: the disk's sync, then one
        // file's flush for the device's cache.
        ok = ::syncfs(dir) == 0 && ok;
        if (!outs.empty())
            ok = ::fdatasync(outs.back()) == 0 && ok;
        for (size_t k = 0; k < outs.size(); ++k) {
            ok = ::close(outs[k]) == 0 && ok;
            const int i = first + int(k);
            ok = ok
                    && ::renameat(dir, temporary(i).constData(), dir,
                                  QFile::encodeName(names[i]).constData())
                            == 0;
        }
        ::fsync(dir);
    }
    ok = ok && ::syncfs(dir) == 0;
    ::close(dir);
    return ok ? t.nsecsElapsed() / 1e9 : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void row(const QString &figure, const QString &ours, const QString &baseline, double ratio,
         const QString &goal, const QString &met)
{
    std::printf("ROW|%s|%s|%s|%s|%s|%s\n", qPrintable(figure), qPrintable(ours),
                qPrintable(baseline), qPrintable(QString::number(ratio, 'f', 2)), qPrintable(goal),
                qPrintable(met));
}

bool measure(const char *where, const QString &source, const QString &target)
{
    enum Side { Cp, Page, Bare, Floor, Sides };
    const char *names[Sides]
            = {"cp -r + sync", "transfer page", "TransferCopy alone", "durable-copy floor"};
    const QString name = QFileInfo(source).fileName();
    const QString copied = target + QLatin1Char('/') + name;
    std::vector<double> seconds[Sides];
    for (int round = 0; round < Rounds; ++round) {
        for (int side = 0; side < Sides; ++side) {
            QDir(copied).removeRecursively();
            ::sync();
            int boxes = 0;
            double s = -1;
            switch (side) {
            case Cp:
                s = cpSyncSeconds(source, copied);
                break;
            case Page:
                s = pageSeconds(source, target, &boxes);
                break;
            case Bare:
                s = bareSeconds(source, target);
                break;
            default:
                s = floorSeconds(source, copied);
            }
            const auto got = tally(copied);
            if (s < 0 || got.first != Files || got.second != Files * FileSize) {
                std::printf("bench_transfer: %s: %s copy incomplete (%d files, %d boxes)\n", where,
                            names[side], got.first, boxes);
                return false;
            }
            seconds[side].push_back(s);
        }
    }
    QDir(copied).removeRecursively();
    const double mb = double(Files) * FileSize / (1024.0 * 1024.0);
    double m[Sides];
    for (int side = 0; side < Sides; ++side)
        m[side] = median(seconds[side]);
    std::printf("bench_transfer: drop %d x 1 MB onto %s, medians of %d runs:\n", Files, where,
                Rounds);
    for (int side = 0; side < Sides; ++side) {
        const auto range = std::minmax_element(seconds[side].begin(), seconds[side].end());
        std::printf("  %-20s %6.2f s  %5.0f MB/s  (cp -r + sync / this: %.2f; runs %.2f-%.2f s)\n",
                    names[side], m[side], mb / m[side], m[Cp] / m[side], *range.first,
                    *range.second);
    }
    std::printf("  the page costs %.2f ms per file more than the bare copier; the durable floor "
                "is %.2f ms per file over cp -r + sync\n",
                (m[Page] - m[Bare]) * 1000 / Files, (m[Floor] - m[Cp]) * 1000 / Files);
    const double ratio = m[Cp] / m[Page];
    const double goal = std::strcmp(where, "exFAT") == 0 ? ExfatGoal : LocalGoal;
    const QString figure = QStringLiteral("transfer: drop 2,000 x 1 MB onto %1 (vs cp -r + sync)")
                                   .arg(QLatin1String(where));
    row(figure, QStringLiteral("%1 MB/s").arg(mb / m[Page], 0, 'f', 0),
        QStringLiteral("%1 MB/s").arg(mb / m[Cp], 0, 'f', 0), ratio,
        QStringLiteral(">= %1").arg(goal, 0, 'f', 1),
        ratio >= goal ? QStringLiteral("yes") : QStringLiteral("no"));
    row(QStringLiteral("transfer: durable-copy floor on %1 (vs cp -r + sync)")
                .arg(QLatin1String(where)),
        QStringLiteral("%1 MB/s").arg(mb / m[Floor], 0, 'f', 0),
        QStringLiteral("%1 MB/s").arg(mb / m[Cp], 0, 'f', 0), m[Cp] / m[Floor], QStringLiteral("-"),
        QStringLiteral("-"));
    std::fflush(stdout);
    return true;
}

void quiet(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtDebugMsg || type == QtInfoMsg
        || msg.startsWith(QLatin1String("This plugin does not support")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(msg));
}

// EXPLORE PC opens the home folder in the file manager: here a program that does nothing.
bool quietFileManager(const QString &folder)
{
    const QString path = folder + QStringLiteral("/xdg-open");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("#!/bin/sh\nexit 0\n") < 0)
        return false;
    f.close();
    if (!f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    qputenv("PATH", QFile::encodeName(folder) + ':' + qgetenv("PATH"));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    qInstallMessageHandler(quiet);
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("Album"));
    if (!work.isValid() || !home.isValid() || !quietFileManager(home.path())
        || !makeSource(source)) {
        std::printf("bench_transfer: cannot create the source folder\n");
        return 1;
    }
    warm(source);
    bool ok = true;
    // "exfat" or "local" as the argument measures only there.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    const QString reason = ExfatVolume::unavailableReason();
    if (only == QLatin1String("local")) {
        // the exFAT volume is left out
    } else if (!reason.isEmpty()) {
        std::printf("bench_transfer: exFAT volume skipped: %s\n", qPrintable(reason));
    } else {
        ExfatVolume volume(3 * 1024);
        if (volume.isValid())
            ok = measure("exFAT", source, volume.volumePath()) && ok;
        else
            std::printf("bench_transfer: exFAT volume skipped: %s\n", qPrintable(volume.error()));
    }

    // A plain folder named as the player's volume, taken for it by the simulated-volume setting
    // (as in the tests): the copy refuses any other folder as not the player's own volume.
    const QString local = work.filePath(QStringLiteral("local/LIRANO4"));
    QDir().mkpath(local);
    PlayerVolume::markSimulated(local);
    if (only != QLatin1String("exfat"))
        ok = measure("a local folder", source, local) && ok;
    return ok ? 0 : 1;
}
