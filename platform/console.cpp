#include "platform/console.h"

#include <cstdarg>
#include <string>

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
