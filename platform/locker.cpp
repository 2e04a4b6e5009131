/*
 * Forwards to a recursive mutex: each Lock needs its own Unlock.
 */
#include "locker.h"

bool BLocker::Lock()
{
    mutex.lock();
    return true;
}

void BLocker::Unlock()
{
    mutex.unlock();
}
