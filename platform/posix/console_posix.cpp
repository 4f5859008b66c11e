#include "platform/console.h"
#include "platform/posix/write_all.h"

#include <cerrno>
#include <utility>
#include <vector>

namespace {

// The streams a write failed on, with the first error: few, as a program writes to few streams.
std::vector<std::pair<std::FILE*, int>> g_failedStreams;

bool NoteFailure(std::FILE* stream, int nError) {
    for (const auto& failed : g_failedStreams)
        if (failed.first == stream)
            return false;
    g_failedStreams.emplace_back(stream, nError);
    return false;
}

} // namespace

bool WriteText(std::FILE* stream, std::string_view utf8) {
    int fd = fileno(stream);
    // A stream with no descriptor (text in memory) is written through its buffer.
    if (fd < 0)
        return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size() ||
               NoteFailure(stream, errno ? errno : EIO);
    // Not through the buffer: the C library drops what it could not write at once (EAGAIN from a
    // pipe in non-blocking mode), and splits text longer than its buffer into several writes.
    if (std::fflush(stream) != 0)
        return NoteFailure(stream, errno ? errno : EIO);
    int nError = 0;
    return WriteAllToDescriptor(fd, utf8.data(), utf8.size(), nError) || NoteFailure(stream, nError);
}

bool TakeWriteTextFailure(std::FILE* stream, int& nError) {
    for (auto it = g_failedStreams.begin(); it != g_failedStreams.end(); ++it) {
        if (it->first == stream) {
            nError = it->second;
            g_failedStreams.erase(it);
            return true;
        }
    }
    if (std::ferror(stream)) {
        std::clearerr(stream);
        nError = EIO;
        return true;
    }
    return false;
}
