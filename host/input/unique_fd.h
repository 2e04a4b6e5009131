// An owned file descriptor, closed when dropped.
#pragma once

#include <unistd.h>

#include <utility>

namespace mpa_host {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int descriptor) : descriptor(descriptor) {}
    UniqueFd(UniqueFd&& other) noexcept : descriptor(std::exchange(other.descriptor, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        std::swap(descriptor, other.descriptor);
        return *this;
    }
    ~UniqueFd()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }

    int get() const { return descriptor; }
    explicit operator bool() const { return descriptor >= 0; }
    // Hands the descriptor over, for a caller that closes it and wants to know how that went.
    int release() { return std::exchange(descriptor, -1); }

private:
    int descriptor = -1;
};

}  // namespace mpa_host
