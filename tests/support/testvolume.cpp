/*
 * Prepares the volume for one test, stopping with a skip reason when no exFAT volume is available.
 */
#include "testvolume.h"

TestVolume::TestVolume(bool onExfat, int sizeMiB)
{
    if (onExfat) {
        exfat = std::make_unique<ExfatVolume>(sizeMiB);
        if (!exfat->isValid()) {
            skipReason = exfat->error();
            return;
        }
        player = PlayerVolume::onFolder(exfat->volumePath());
    }
    player.pointSettingsHere();
}
