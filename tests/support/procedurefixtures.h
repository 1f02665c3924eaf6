#ifndef PROCEDUREFIXTURES_H
#define PROCEDUREFIXTURES_H

#include "maintenance/procedurehost.h"
#include "maintenance/progressview.h"

#include <QByteArray>
#include <QLabel>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QWidget>

// The main window's side of the maintenance procedures, with real shared widgets.
class FakeHost : public ProcedureHost, public ProgressView
{
public:
    FakeHost();
    bool isAbortPressed() const override { return abort; }
    void setAbortPressed(bool pressed) override { abort = pressed; }
    QString langDbInfo(int code) const override { return QString::number(code); }
    ProgressView *progress() override { return this; }
    void setProgressVisible(bool visible) override;
    QWidget *hostWidget() override { return &window; }

    void setProgressRange(int minimum, int maximum) override { bar->setRange(minimum, maximum); }
    int progressMaximum() const override { return bar->maximum(); }
    void setProgressValue(int value) override { bar->setValue(value); }
    int progressValue() const override { return bar->value(); }
    void setProgressFormat(const QString &format) override { bar->setFormat(format); }
    void setProgressBarVisible(bool visible) override { bar->setVisible(visible); }
    void repaintProgress() override { bar->repaint(); }
    void setActionText(const QString &text) override
    {
        label->setText(text);
        label->repaint();
    }
    void setActionVisible(bool visible) override { label->setVisible(visible); }
    void setStopButtonVisible(bool visible) override { stop->setVisible(visible); }
    void setProgressBytes(qint64 done, qint64 total) override
    {
        bytesDone = done;
        bytesTotal = total;
    }

    QWidget window;
    // The last bytes the bar was given, -1 before any.
    qint64 bytesDone = -1;
    qint64 bytesTotal = -1;
    QProgressBar *bar;
    QLabel *label;
    QPushButton *stop;
    bool abort = false;
};

// Collects log messages while alive.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines;
    bool contains(const QString &text) const;
};

// Writes a zip at `zipPath` holding `files` (relative path -> bytes), made by python3's zipfile.
bool makeZip(const QString &zipPath, const QMap<QString, QByteArray> &files);
// Bytes that do not compress, so an archive keeps the size the server rule needs.
QByteArray noise(int size, int seed = 1);

// The full system archive and the update package as the tests serve them.
QMap<QString, QByteArray> systemArchiveFiles();
QMap<QString, QByteArray> updatePackageFiles();

// Files below `folder`: relative path -> bytes.
QMap<QString, QByteArray> filesBelow(const QString &folder);
bool writeFile(const QString &path, const QByteArray &bytes);

// Runs a program and returns its trimmed standard output (empty on failure).
QString runProgram(const QString &program, const QStringList &args);

// Bytes of a zip holding `files` (empty when it cannot be made).
QByteArray zipBytes(const QMap<QString, QByteArray> &files);

// One entry of a zip written exactly as given: any name ("..", absolute ones, "\\"), and the Unix
// mode where one is given (ZipEntry::Link makes it a symbolic link to the text of `bytes`).
struct ZipEntry
{
    static constexpr int Link = 0120777;
    QString name;
    QByteArray bytes;
    int unixMode = 0;
};
// Bytes of a zip holding `entries` in order, names unchecked (empty when it cannot be made).
QByteArray rawZipBytes(const QList<ZipEntry> &entries);

// Sets (or, with an invalid value, removes) one setting of the test-mode store.
void setSetting(const QString &key, const QVariant &value);

// A formatting helper for "Device/FormatProgram" that records its arguments in `dir` and ends with
// `exitCode`; `body` runs first. It erases nothing unless `body` does.
QString recordingFormatter(const QTemporaryDir &dir, int exitCode, const QString &body = QString());
// The arguments the helper of `dir` was started with; empty when it never ran.
QStringList recordedArguments(const QTemporaryDir &dir);

// File-system UUID of a device node (blkid), empty when unknown.
QString volumeUuid(const QString &device);

#endif // PROCEDUREFIXTURES_H
