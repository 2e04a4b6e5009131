#include "thread_pool.h"

#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "interruption.h"

namespace {

// Each worker posts it once as it ends. Unlike std::counting_semaphore, a wait on it is cut
// short by a signal, so that the waiter can pass the wake on.
class EndSignal {
public:
    EndSignal() { ::sem_init(&semaphore, 0, 0); }
    ~EndSignal() { ::sem_destroy(&semaphore); }
    EndSignal(const EndSignal&) = delete;
    EndSignal& operator=(const EndSignal&) = delete;

    void post() { ::sem_post(&semaphore); }
    // False when a signal cut the wait short.
    bool wait() { return ::sem_wait(&semaphore) == 0; }

private:
    sem_t semaphore;
};

}  // namespace

void run_in_parallel(std::size_t count, int workers, const std::function<void(std::size_t)>& job)
{
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t index = next++; index < count; index = next++)
            job(index);
    };
    const auto wanted = std::min(count, static_cast<std::size_t>(std::max(workers, 1)));
    // One worker is the calling thread itself: a thread made for it would cost its stack, a
    // heap arena of its own and their page faults, for every process that decodes one input.
    if (wanted <= 1) {
        work();
        return;
    }
    EndSignal ended;
    std::vector<std::jthread> pool;
    pool.reserve(wanted);
    for (std::size_t i = 0; i < wanted; i++) {
        try {
            pool.emplace_back([&] {
                work();
                ended.post();
            });
        } catch (const std::system_error&) {
            // No thread to spare: those made do the work.
            break;
        }
    }
    if (pool.empty()) {
        work();
        return;
    }
    for (std::size_t running = pool.size(); running > 0;) {
        if (ended.wait())
            running--;
        else if (interruption())
            for (std::jthread& thread : pool)
                wake(thread.native_handle());
    }
}
