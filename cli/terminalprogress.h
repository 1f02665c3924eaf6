#ifndef TERMINALPROGRESS_H
#define TERMINALPROGRESS_H

#include <QElapsedTimer>
#include <QString>

class QTextStream;

// How far a long command is: files done of the total, and bytes where they are known (-1 when
// not). A total of 0 means it is not known yet.
struct ProgressCounts
{
    qint64 files = 0;
    qint64 totalFiles = 0;
    qint64 bytes = -1;
    qint64 totalBytes = -1;
};

// The progress line for `counts` after `elapsedMs` of work, at most `width` characters:
// "1200/5000 files  2.1 MB/9.8 MB  21%  3.4 MB/s  0:02 left". The rate and the time left come
// once a second has passed and something is done; the share counts the bytes when they are known.
QString progressLine(const ProgressCounts &counts, qint64 elapsedMs, int width);

// A one-line progress on the terminal, redrawn in place at most ten times a second and cleared
// when it ends. When not `enabled` (standard error is not a terminal, or --quiet) it writes
// nothing at all, and its calls cost next to nothing.
class TerminalProgress
{
public:
    TerminalProgress(QTextStream &out, bool enabled);
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress &) = delete;
    TerminalProgress &operator=(const TerminalProgress &) = delete;

    // A new stretch of work (the optimizer's next step): counts and clock start again, and the
    // line is drawn at the first update.
    void start(qint64 totalFiles, qint64 totalBytes = -1);
    void update(qint64 files, qint64 bytes = -1)
    {
        if (!m_enabled)
            return;
        m_counts.files = files;
        m_counts.bytes = bytes;
        if (!m_sinceDraw.isValid() || m_sinceDraw.elapsed() >= RedrawMs)
            draw();
    }
    // Takes the line off the screen, so other text can be written; the next update draws it
    // again.
    void clear();
    // The same for whichever progress is shown, for text written from elsewhere (a warning of the
    // log).
    static void clearShown();

private:
    static constexpr qint64 RedrawMs = 100;
    void draw();

    QTextStream &m_out;
    bool m_enabled;
    bool m_drawn = false;
    int m_shown = 0; // characters of the line on the screen
    ProgressCounts m_counts;
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceDraw;
    static TerminalProgress *s_shown;
};

#endif // TERMINALPROGRESS_H
