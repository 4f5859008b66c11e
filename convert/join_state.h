// What a conversion carries from one line to the next, written as text: two conversions of the same
// list, one from its start and one from its middle, that hold the same text at the same line go on
// alike from there, so the second one's output can follow the first one's (the web page converts a
// large list with two workers so).
#pragma once

#include <string>
#include <string_view>

inline void AppendStateNumber(std::u16string& state, unsigned long long n) {
    char16_t digits[20];
    size_t i = 0;
    do {
        digits[i++] = static_cast<char16_t>(u'0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (i > 0)
        state += digits[--i];
    state += u',';
}

inline void AppendStateText(std::u16string& state, std::u16string_view text) {
    AppendStateNumber(state, text.size());
    state += text;
}
