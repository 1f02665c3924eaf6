#ifndef ATOMICFILE_H
#define ATOMICFILE_H

#include <QByteArray>
#include <QFile>
#include <QString>

// Writes a file whole or not at all. The bytes go to a hidden file beside the target
// (".<name>.l4tmp"), which is flushed to the disk and then takes the final name in one rename, so a
// full disk, a pulled plug or a killed program never leave the target cut short: it is either the
// old file or the complete new one. The temporary has a fixed name, so one left behind by a run
// that died is recognised and removed by the next write (or by removeStale()).
class AtomicFile
{
public:
    explicit AtomicFile(const QString &path);
    ~AtomicFile(); // an uncommitted temporary is removed
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    bool open();
    bool write(const QByteArray &bytes);
    // Everything written reaches the disk under the temporary name; false on any write error.
    bool finish();
    // finish() if not done yet, then the rename over the target.
    bool commit();
    void discard();

    QString path() const { return m_path; }
    QString temporaryPath() const { return m_temp.fileName(); }
    QString errorString() const { return m_error; }

    static QString temporaryPathFor(const QString &path);
    static bool isTemporaryName(const QString &fileName);
    // Removes the temporaries of dead writes in one folder; returns how many.
    static int removeStale(const QString &folder);

private:
    QString m_path;
    QFile m_temp;
    QString m_error;
    bool m_failed = false;
    bool m_finished = false;
    bool m_committed = false;
};

#endif // ATOMICFILE_H
