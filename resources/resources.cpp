/*
 * Registers the l4t resources on the first call.
 */
#include "resources.h"

#include <QtGlobal>

void initL4tResources()
{
    // A static initialiser runs once, even across threads.
    static const bool registered = [] {
        Q_INIT_RESOURCE(l4t);
        return true;
    }();
    Q_UNUSED(registered)
}
