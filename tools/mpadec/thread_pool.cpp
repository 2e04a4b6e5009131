#include "thread_pool.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

void run_in_parallel(std::size_t count, int workers, const std::function<void(std::size_t)>& job)
{
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t index = next++; index < count; index = next++)
            job(index);
    };
    const auto threads = std::min(count, static_cast<std::size_t>(std::max(workers, 1)));
    std::vector<std::jthread> pool;
    for (std::size_t i = 0; i < threads; i++)
        pool.emplace_back(work);
}
