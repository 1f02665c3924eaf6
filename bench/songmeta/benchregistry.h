#ifndef BENCHREGISTRY_H
#define BENCHREGISTRY_H

#include <cmath>
#include <cstdio>
#include <QList>
#include <QString>

// Figures of bench_songmeta register here; main.cpp runs them sorted by name. Each prints its
// own lines: the figure and the baseline measured in the same run.
struct SongmetaBench
{
    const char *name;
    void (*run)();
};

QList<SongmetaBench> &songmetaBenches();

struct SongmetaBenchRegistration
{
    SongmetaBenchRegistration(const char *name, void (*run)())
    {
        songmetaBenches().append({name, run});
    }
};

#define L4_SONGMETA_BENCH(name, fn) static SongmetaBenchRegistration l4_bench_##fn(name, &fn);

// One figure line: name, value, unit, and the baseline for comparison.
inline void printFigure(const QString &figure, double value, const char *unit,
                        const QString &baseline, double baseValue)
{
    std::printf("%-48s %12.1f %-8s (%s: %.1f %s)\n", qPrintable(figure), value, unit,
                qPrintable(baseline), baseValue, unit);
    std::fflush(stdout);
}

// One row of the summary table of `make bench`: "ROW|figure|ours|baseline|ratio|goal|met", where
// ratio is the baseline's time over ours (higher is better), cut, not rounded, to two places, and
// met says whether it reaches goal.
inline void printRow(const QString &figure, const QString &ours, const QString &baseline,
                     double ratio, double goal)
{
    std::printf("ROW|%s|%s|%s|%.2f|>= %.1f|%s\n", qPrintable(figure), qPrintable(ours),
                qPrintable(baseline), std::floor(ratio * 100) / 100, goal,
                ratio >= goal ? "yes" : "no");
    std::fflush(stdout);
}

#endif // BENCHREGISTRY_H
