#ifndef TESTVOLUME_H
#define TESTVOLUME_H

#include "exfatvolume.h"
#include "playervolume.h"

#include <memory>
#include <QString>

// A player volume for one case: a real exFAT volume (skipped where it cannot be had) or a folder.
struct TestVolume
{
    std::unique_ptr<ExfatVolume> exfat;
    PlayerVolume player;
    QString skipReason;
    explicit TestVolume(bool onExfat, int sizeMiB = 64);
    QString path() const { return player.volumePath(); }
    QString drive() const { return player.drivePath(); }
};

#define TEST_VOLUME(name, onExfat, sizeMiB) \
    TestVolume name(onExfat, sizeMiB); \
    if (!name.skipReason.isEmpty()) \
        QSKIP(qPrintable(name.skipReason)); \
    QVERIFY(name.player.isValid())

#endif // TESTVOLUME_H
