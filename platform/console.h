// Text for the user on standard output and standard error.
#pragma once

#include <cstdio>
#include <string_view>

#if defined(__MINGW32__)
#define QUORVALE_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define QUORVALE_PRINTF_FORMAT printf
#endif

// Writes UTF-8 text to a stream. A Windows console shows the characters themselves (it is handed
// UTF-16); anywhere else (a file, a pipe, a POSIX terminal) the UTF-8 bytes go out as they are.
// false when the text could not be written. On POSIX the text leaves in one write() where the system
// takes it so (a file opened for appending takes it whole at its end), and a descriptor in
// non-blocking mode is waited on, never given up on.
bool WriteText(std::FILE* stream, std::string_view utf8);

// Whether a WriteText to stream has failed since the last call, and with which error (errno's value),
// so that a report can say it was cut short; the failure is then forgotten. A stream's own error flag
// cannot tell: on POSIX the text goes past the stream's buffer, straight to its descriptor.
bool TakeWriteTextFailure(std::FILE* stream, int& nError);

// Formats as fprintf does and writes the result with WriteText. Returns the number of bytes formatted,
// or a negative number when nothing could be written.
int PrintText(std::FILE* stream, const char* pszFormat, ...)
    __attribute__((format(QUORVALE_PRINTF_FORMAT, 2, 3)));
