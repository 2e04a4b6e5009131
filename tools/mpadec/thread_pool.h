// Runs count jobs on up to workers threads; each job is handed its index and runs once.
#pragma once

#include <cstddef>
#include <functional>

// job must not throw: each job reports its own failure. One worker is the calling thread.
// Where the system cannot make as many threads as asked for, the ones it made do the work,
// down to the calling thread alone. Once an
// interruption has come, the calling thread wakes the workers still running out of blocking
// calls, again and again until they have ended.
void run_in_parallel(std::size_t count, int workers, const std::function<void(std::size_t)>& job);
