#include "platform/posix/path_codec.h"

#include "platform/utf8.h"

#include <cstdint>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kEscapeFirst = 0xDC80;
constexpr char16_t kEscapeLast = 0xDCFF;

// Shared by the exact and the display encoding; a refused unit goes to pszRefused, or fails the call
// when that is null.
bool Encode(std::u16string_view text, std::string& out, const char* pszRefused) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        char16_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            AppendUtf8(out, CombineSurrogates(c, text[i + 1]));
            i++;
            continue;
        }
        if (c >= kEscapeFirst && c <= kEscapeLast) {
            out += static_cast<char>(c - kEscapeBase);
            continue;
        }
        if (c == 0 || IsHighSurrogate(c) || IsLowSurrogate(c)) {
            if (!pszRefused) {
                out.clear();
                return false;
            }
            out += pszRefused;
            continue;
        }
        AppendUtf8(out, c);
    }
    return true;
}

} // namespace

CString DecodeNativePath(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t cp = 0;
        size_t len = DecodeUtf8Sequence(bytes, cp);
        if (len == 0) {
            // Only this byte is escaped: the bytes after it are looked at again on their own.
            out += static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[0]));
            bytes.remove_prefix(1);
            continue;
        }
        AppendUtf16(out, cp);
        bytes.remove_prefix(len);
    }
    return CString(std::move(out));
}

bool EncodeNativePath(std::u16string_view text, std::string& out) {
    return Encode(text, out, nullptr);
}

std::string NativePathForDisplay(std::u16string_view text) {
    std::string out;
    Encode(text, out, "\xEF\xBF\xBD");
    return out;
}
