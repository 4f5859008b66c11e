/*
 * Turns code points into UTF-8 or UTF-16, and UTF-16 text into UTF-8, joining surrogate pairs and
 * either replacing a lone surrogate with U+FFFD or keeping its value.
 */
#include "platform/utf8.h"

void AppendUtf8(std::string& out, char32_t cp) {
    char bytes[4];
    // PutUtf8 returns the end of what it put, so the difference is the 1 to 4 bytes written.
    out.append(bytes, static_cast<size_t>(PutUtf8(bytes, cp) - bytes));
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        // For U+1F600: 0xF600 >> 10 is 0x3D, giving 0xD83D, and 0xF600 & 0x3FF is 0x200, giving
        // 0xDE00.
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

namespace {

// cLone: what a surrogate without its pair is written as; 0 keeps its own value.
void AppendUtf8Of(std::string& out, std::u16string_view units, char32_t cLone) {
    for (size_t i = 0; i < units.size(); i++) {
        char16_t c = units[i];
        if (IsHighSurrogate(c) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            AppendUtf8(out, CombineSurrogates(c, units[i + 1]));
            // Skips the low half, already taken into the combined code point.
            i++;
        } else if (cLone != 0 && (IsHighSurrogate(c) || IsLowSurrogate(c))) {
            AppendUtf8(out, cLone);
        } else {
            // With cLone 0, a lone surrogate arrives here and is written as its own value in three
            // bytes.
            AppendUtf8(out, c);
        }
    }
}

} // namespace

void AppendUtf8OfUtf16(std::string& out, std::u16string_view units) {
    AppendUtf8Of(out, units, 0xFFFD);
}

void AppendUtf8OfUtf16Exact(std::string& out, std::u16string_view units) {
    AppendUtf8Of(out, units, 0);
}
