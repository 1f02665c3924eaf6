#ifndef MAINTENANCEFIXTURES_H
#define MAINTENANCEFIXTURES_H

#include "support/procedurefixtures.h"
#include "support/testrunner.h"

#include <QString>

// Each tst_*.cpp registers its class; main.cpp runs them in turn.
#define L4_MAINTENANCE_TEST(Class) L4_TEST_CLASS(Class)

// Source folder given by the test environment.
QString sourceDir();

// Removes the private download folder the last download went to (test cleanup).
void removeDownloadFolder();

#endif // MAINTENANCEFIXTURES_H
