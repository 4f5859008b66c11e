/*
 * Implements CString's out-of-line operations over its std::u16string member. Int positions and
 * counts pass through Clamp first, so negative or too-large values give empty or whole results
 * instead of making substr throw. The no-case operations fold only ASCII A to Z.
 */
#include "platform/cstring.h"

#include <algorithm>

namespace {

char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool IsTrimmedSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// A negative n gives 0 and anything past size gives size: Clamp(-3, 5) is 0, Clamp(9, 5) is 5.
size_t Clamp(int n, size_t size) {
    if (n < 0)
        return 0;
    return std::min(static_cast<size_t>(n), size);
}

} // namespace

int CString::CompareNoCase(const CString& s) const {
    size_t n = std::min(m_str.size(), s.m_str.size());
    for (size_t i = 0; i < n; i++) {
        char16_t a = FoldAscii(m_str[i]);
        char16_t b = FoldAscii(s.m_str[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (m_str.size() == s.m_str.size())
        return 0;
    // Once the shared prefix matches, the shorter string orders first: "ab" against "AbC" gives
    // -1.
    return m_str.size() < s.m_str.size() ? -1 : 1;
}

CString CString::Left(int n) const {
    return CString(m_str.substr(0, Clamp(n, m_str.size())));
}

CString CString::Right(int n) const {
    size_t count = Clamp(n, m_str.size());
    // count never exceeds the size, so the subtraction cannot wrap: Right(10) on "abc" gives
    // "abc".
    return CString(m_str.substr(m_str.size() - count));
}

CString CString::Mid(int first) const {
    return CString(m_str.substr(Clamp(first, m_str.size())));
}

CString CString::Mid(int first, int count) const {
    size_t start = Clamp(first, m_str.size());
    // The count is clamped to what is left after start: Mid(2, 9) on "abcd" gives "cd".
    return CString(m_str.substr(start, Clamp(count, m_str.size() - start)));
}

int CString::Find(char16_t ch, int start) const {
    size_t pos = m_str.find(ch, Clamp(start, m_str.size()));
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(char16_t ch) const {
    size_t pos = m_str.rfind(ch);
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

bool CString::EndsWithNoCase(std::u16string_view suffix) const {
    if (suffix.size() > m_str.size())
        return false;
    size_t offset = m_str.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); i++) {
        if (FoldAscii(m_str[offset + i]) != FoldAscii(suffix[i]))
            return false;
    }
    return true;
}

CString& CString::TrimRight() {
    size_t n = m_str.size();
    while (n > 0 && IsTrimmedSpace(m_str[n - 1]))
        n--;
    m_str.resize(n);
    return *this;
}

int CString::Remove(char16_t ch) {
    size_t before = m_str.size();
    m_str.erase(std::remove(m_str.begin(), m_str.end(), ch), m_str.end());
    return static_cast<int>(before - m_str.size());
}

char16_t* CString::GetBuffer(int nMinLength) {
    // The string only grows here, never shrinks.
    size_t want = Clamp(nMinLength, SIZE_MAX / 4);
    if (m_str.size() < want)
        m_str.resize(want, u'\0');
    return m_str.data();
}

void CString::ReleaseBuffer(int nNewLength) {
    if (nNewLength >= 0) {
        m_str.resize(Clamp(nNewLength, m_str.size()));
        return;
    }
    // A negative length means the string ends at the first NUL; with none, it keeps its whole
    // buffer length.
    size_t end = m_str.find(u'\0');
    if (end != std::u16string::npos)
        m_str.resize(end);
}

CString AsciiToCString(std::string_view ascii) {
    std::u16string s;
    s.reserve(ascii.size());
    // Going through unsigned char keeps bytes above 0x7F from sign-extending into large units.
    for (char c : ascii)
        s += static_cast<char16_t>(static_cast<unsigned char>(c));
    return CString(std::move(s));
}
