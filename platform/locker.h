// Stand-in for the platform's BLocker: a lock a thread may take more than once.
#pragma once

#include <mutex>

class BLocker {
public:
    BLocker() = default;
    BLocker(const BLocker&) = delete;
    BLocker& operator=(const BLocker&) = delete;
    ~BLocker() = default;

    bool Lock();
    void Unlock();

private:
    std::recursive_mutex mutex;
};
