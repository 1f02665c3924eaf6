#ifndef TESTRUNNER_H
#define TESTRUNNER_H

#include <functional>
#include <QObject>

// Several Qt Test classes in one program: each file registers its class with L4_TEST_CLASS and
// main() returns runTestClasses(...).
struct TestClassRegistration
{
    TestClassRegistration(const char *name, std::function<QObject *()> make);
};
#define L4_TEST_CLASS(Class) \
    static TestClassRegistration l4_test_##Class(#Class, [] { return new Class; });

// Gives the program a home (settings) and a temporary folder ($TMPDIR, where downloads go) of its
// own below a fresh sandbox named after `program`, so test programs running side by side never
// see each other's files; creates the application and runs every registered class.
// "<program> ClassName [qtest args]" runs one class.
int runTestClasses(int argc, char **argv, const char *program);

#endif // TESTRUNNER_H
