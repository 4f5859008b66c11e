#include "platform/console.h"
#include "platform/console_failures.h"

#include <cerrno>
#include <cstdarg>
#include <string>
#include <utility>
#include <vector>

namespace {

// The streams a write failed on, with the first error: few, as a program writes to few streams.
std::vector<std::pair<std::FILE*, int>> g_failedStreams;

} // namespace

bool NoteWriteTextFailure(std::FILE* stream, int nError) {
    for (const auto& failed : g_failedStreams)
        if (failed.first == stream)
            return false;
    g_failedStreams.emplace_back(stream, nError);
    return false;
}

// The stream's own error flag is cleared as well, so that a failure is told once, not again by the
// flag that the same write left set.
bool TakeWriteTextFailure(std::FILE* stream, int& nError) {
    for (auto it = g_failedStreams.begin(); it != g_failedStreams.end(); ++it) {
        if (it->first == stream) {
            nError = it->second;
            g_failedStreams.erase(it);
            std::clearerr(stream);
            return true;
        }
    }
    if (!std::ferror(stream))
        return false;
    nError = EIO;
    std::clearerr(stream);
    return true;
}

int PrintText(std::FILE* stream, const char* pszFormat, ...) {
    std::va_list args;
    va_start(args, pszFormat);
    std::va_list argsAgain;
    va_copy(argsAgain, args);
    char buf[512];
    int nLen = std::vsnprintf(buf, sizeof buf, pszFormat, args);
    va_end(args);
    std::string text;
    if (nLen >= static_cast<int>(sizeof buf)) {
        text.resize(static_cast<size_t>(nLen) + 1);
        std::vsnprintf(text.data(), text.size(), pszFormat, argsAgain);
        text.resize(static_cast<size_t>(nLen));
    } else if (nLen >= 0) {
        text.assign(buf, static_cast<size_t>(nLen));
    }
    va_end(argsAgain);
    if (nLen < 0 || !WriteText(stream, text))
        return -1;
    return nLen;
}
