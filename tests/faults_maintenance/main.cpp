#include "support/testrunner.h"

// Qt's offscreen platform keeps its screen objects until the process ends; that is not ours to
// report when the tests run with the leak sanitizer.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\nleak:QScreen::QScreen\nleak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n";
}

// "tst_faults_maintenance TstUnplug [qtest args]" runs one class.
int main(int argc, char **argv)
{
    return runTestClasses(argc, argv, "tst_faults_maintenance");
}
