#ifndef FUZZCHECK_H
#define FUZZCHECK_H

// Shared by the fuzz targets: a broken promise stops the run and names its line, and the
// parsers' own log lines are kept off the fuzzer's output.
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#define check(ok) \
    do { \
        if (!(ok)) { \
            fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #ok); \
            abort(); \
        } \
    } while (0)

static inline void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{ }

#endif // FUZZCHECK_H
