// A console takes text through the active code page unless it is handed UTF-16; UTF-8 bytes would
// show as mojibake (and WriteFile of UTF-8 to a console miscounts on Windows 7).
#include "platform/console.h"
#include "platform/console_failures.h"

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

// The console behind a stream, or nullptr when it goes to a file or a pipe.
HANDLE ConsoleOf(std::FILE* stream) {
    int fd = _fileno(stream);
    if (fd < 0)
        return nullptr;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD dwMode = 0;
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &dwMode))
        return nullptr;
    return h;
}

bool WriteTextOnce(std::FILE* stream, std::string_view utf8);

} // namespace

bool WriteText(std::FILE* stream, std::string_view utf8) {
    return WriteTextOnce(stream, utf8) || NoteWriteTextFailure(stream, errno ? errno : EIO);
}

namespace {

bool WriteTextOnce(std::FILE* stream, std::string_view utf8) {
    HANDLE hConsole = ConsoleOf(stream);
    if (!hConsole)
        return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
    if (utf8.empty())
        return true;
    // What the stream holds goes out first, so that the order stays.
    std::fflush(stream);
    // Bytes that are not UTF-8 show as U+FFFD.
    int nWide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (nWide <= 0)
        return false;
    std::wstring wide(static_cast<size_t>(nWide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), nWide);
    // Older consoles refuse a single write larger than their 64 KB buffer.
    const size_t kChunk = 8192;
    for (size_t nDone = 0; nDone < wide.size();) {
        DWORD dwWant = static_cast<DWORD>(std::min(kChunk, wide.size() - nDone));
        DWORD dwWritten = 0;
        if (!WriteConsoleW(hConsole, wide.data() + nDone, dwWant, &dwWritten, nullptr) || dwWritten == 0)
            return false;
        nDone += dwWritten;
    }
    return true;
}

} // namespace
