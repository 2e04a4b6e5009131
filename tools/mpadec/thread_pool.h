// Runs count jobs on up to workers threads; each job is handed its index and runs once.
#pragma once

#include <cstddef>
#include <functional>

// job must not throw: each job reports its own failure.
void run_in_parallel(std::size_t count, int workers, const std::function<void(std::size_t)>& job);
