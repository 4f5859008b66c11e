// Writing all of a buffer to a descriptor, as the standard streams need it.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include <poll.h>
#include <unistd.h>

// Writes the n bytes at data to fd: each write() is retried with what is left only after a short
// write that the kernel made, so that a buffer small enough for the file leaves in one piece. A
// descriptor in non-blocking mode (a pipe handed over so) is waited on until it takes more. false,
// with errno's value in nError, when not all could be written.
inline bool WriteAllToDescriptor(int fd, const void* data, size_t n, int& nError) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t put = write(fd, p, std::min<size_t>(n, size_t{1} << 30));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd out = {fd, POLLOUT, 0};
            if (poll(&out, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
        if (put <= 0) {
            // write() returning 0 for a non-empty buffer says nothing; call it an I/O error.
            nError = put < 0 ? errno : EIO;
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}
