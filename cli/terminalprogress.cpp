#include "terminalprogress.h"

#include <QTextStream>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

QString sizeText(double bytes)
{
    static const char *const units[] = {"B", "kB", "MB", "GB", "TB"};
    int unit = 0;
    while (bytes >= 1000 && unit < 4) {
        bytes /= 1000;
        ++unit;
    }
    return unit == 0
            ? QStringLiteral("%1 B").arg(qint64(bytes))
            : QStringLiteral("%1 %2").arg(bytes, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString durationText(qint64 seconds)
{
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
                .arg(h)
                .arg(m, 2, 10, QLatin1Char('0'))
                .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

int terminalWidth()
{
    struct winsize ws = {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

} // namespace

QString progressLine(const ProgressCounts &c, qint64 elapsedMs, int width)
{
    const bool bytesKnown = c.bytes >= 0 && c.totalBytes > 0;
    QStringList parts;
    parts << (c.totalFiles > 0 ? QStringLiteral("%1/%2 files").arg(c.files).arg(c.totalFiles)
                               : QStringLiteral("%1 files").arg(c.files));
    if (bytesKnown)
        parts << sizeText(double(c.bytes)) + QLatin1Char('/') + sizeText(double(c.totalBytes));
    // The share done, of the bytes when they are known (a big song weighs more than a small one).
    const qint64 done = bytesKnown ? c.bytes : c.files;
    const qint64 total = bytesKnown ? c.totalBytes : c.totalFiles;
    if (total > 0)
        parts << QStringLiteral("%1%").arg(qBound(qint64(0), done * 100 / total, qint64(100)));
    if (elapsedMs >= 1000 && done > 0) {
        const double perSecond = double(done) * 1000 / double(elapsedMs);
        parts << (bytesKnown ? sizeText(perSecond) + QStringLiteral("/s")
                             : QStringLiteral("%1 files/s")
                                       .arg(perSecond, 0, 'f', perSecond < 10 ? 1 : 0));
        if (total > 0 && done <= total)
            parts << durationText(qint64((double(total - done) / perSecond) + 0.5))
                            + QStringLiteral(" left");
    }
    QString line = parts.join(QStringLiteral("  "));
    // One character short of the width: a line that fills it makes some terminals wrap.
    if (width > 1 && line.size() >= width)
        line.truncate(width - 1);
    return line;
}

TerminalProgress *TerminalProgress::s_shown = nullptr;

TerminalProgress::TerminalProgress(QTextStream &out, bool enabled) : m_out(out), m_enabled(enabled)
{
    m_clock.start();
    if (m_enabled)
        s_shown = this;
}

TerminalProgress::~TerminalProgress()
{
    clear();
    if (s_shown == this)
        s_shown = nullptr;
}

void TerminalProgress::clearShown()
{
    if (s_shown)
        s_shown->clear();
}

void TerminalProgress::start(qint64 totalFiles, qint64 totalBytes)
{
    // The line of the stretch before goes; this one shows at its first update (a bar set to a
    // maximum that nothing follows is no work).
    clear();
    m_counts = ProgressCounts();
    m_counts.totalFiles = totalFiles;
    m_counts.totalBytes = totalBytes;
    m_clock.restart();
    m_sinceDraw.invalidate();
}

void TerminalProgress::clear()
{
    if (!m_enabled || !m_drawn)
        return;
    // Spaces over what is shown rather than an escape sequence: any terminal understands them.
    m_out << '\r' << QString(m_shown, QLatin1Char(' ')) << '\r';
    m_out.flush();
    m_drawn = false;
    m_shown = 0;
}

void TerminalProgress::draw()
{
    // Nothing done of nothing known (a busy bar): no line.
    if (m_counts.totalFiles <= 0 && m_counts.files <= 0)
        return;
    const QString line = progressLine(m_counts, m_clock.elapsed(), terminalWidth());
    m_out << '\r' << line;
    if (line.size() < m_shown)
        m_out << QString(m_shown - line.size(), QLatin1Char(' '));
    m_out.flush();
    m_shown = qMax(m_shown, int(line.size()));
    m_drawn = true;
    m_sinceDraw.start();
}
