#include "platform/console.h"
#include "platform/console_failures.h"
#include "platform/posix/write_all.h"

#include <cerrno>

bool WriteText(std::FILE* stream, std::string_view utf8) {
    int fd = fileno(stream);
    // A stream with no descriptor (text in memory) is written through its buffer.
    if (fd < 0)
        return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size() ||
               NoteWriteTextFailure(stream, errno ? errno : EIO);
    // Not through the buffer: the C library drops what it could not write at once (EAGAIN from a
    // pipe in non-blocking mode), and splits text longer than its buffer into several writes.
    if (std::fflush(stream) != 0)
        return NoteWriteTextFailure(stream, errno ? errno : EIO);
    int nError = 0;
    return WriteAllToDescriptor(fd, utf8.data(), utf8.size(), nError) || NoteWriteTextFailure(stream, nError);
}
