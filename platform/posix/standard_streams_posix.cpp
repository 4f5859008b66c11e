#include "platform/standard_streams.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <unistd.h>

void UseBinaryStandardStreams() {}

bool WriteStandardOutput(const void* data, size_t n, unsigned long& nError) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t put = write(STDOUT_FILENO, p, std::min<size_t>(n, size_t{1} << 30));
        if (put < 0 && errno == EINTR)
            continue;
        // A pipe handed over in non-blocking mode: wait until it takes more.
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd out = {STDOUT_FILENO, POLLOUT, 0};
            if (poll(&out, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
        if (put <= 0) {
            nError = put < 0 ? static_cast<unsigned long>(errno) : EIO;
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}
