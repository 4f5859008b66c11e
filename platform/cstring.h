// CString: the string of 16-bit (UTF-16) code units that file names, paths, input lines and cue blocks
// are carried in. It holds only the operations the application and the converter use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class CString {
  public:
    CString() = default;
    CString(const char16_t* psz) : m_str(psz ? psz : u"") {}
    CString(std::u16string_view sv) : m_str(sv) {}
    CString(std::u16string s) : m_str(std::move(s)) {}
    CString(const char16_t* p, size_t n) : m_str(p, n) {}

    int GetLength() const { return static_cast<int>(m_str.size()); }
    size_t Size() const { return m_str.size(); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }

    char16_t operator[](size_t i) const { return m_str[i]; }
    const char16_t* c_str() const { return m_str.c_str(); }
    const char16_t* Data() const { return m_str.data(); }
    operator std::u16string_view() const { return m_str; }
    const std::u16string& Str() const { return m_str; }

    CString& operator=(const char16_t* psz) {
        m_str = psz ? psz : u"";
        return *this;
    }
    CString& operator+=(const CString& s) {
        m_str += s.m_str;
        return *this;
    }
    CString& operator+=(const char16_t* psz) {
        m_str += psz;
        return *this;
    }
    CString& operator+=(char16_t ch) {
        m_str += ch;
        return *this;
    }
    void Append(const char16_t* p, size_t n) { m_str.append(p, n); }

    friend CString operator+(CString a, const CString& b) { return a += b; }
    friend CString operator+(CString a, const char16_t* b) { return a += b; }
    friend CString operator+(CString a, char16_t b) { return a += b; }
    friend CString operator+(const char16_t* a, const CString& b) { return CString(a) += b; }
    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const char16_t* b) { return a.m_str == b; }

    // 0 when equal, negative or positive by code unit order.
    int Compare(const CString& s) const { return m_str.compare(s.m_str); }
    // 0 when the two are equal but for ASCII letter case; otherwise ordered like Compare on folded units.
    int CompareNoCase(const CString& s) const;

    CString Left(int n) const;
    CString Right(int n) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    int Find(char16_t ch, int start = 0) const;
    int ReverseFind(char16_t ch) const;
    bool EndsWithNoCase(std::u16string_view suffix) const;

    // Removes trailing white space (space, tab, line feed, vertical tab, form feed, carriage return).
    CString& TrimRight();
    // Removes every occurrence of ch; returns how many went.
    int Remove(char16_t ch);

    // A writable buffer of at least nMinLength units plus a terminator; ReleaseBuffer takes the length
    // back from the terminator (or from nNewLength when it is not negative).
    char16_t* GetBuffer(int nMinLength);
    void ReleaseBuffer(int nNewLength = -1);

  private:
    std::u16string m_str;
};

// ASCII-only conversions, for literals and tests.
CString AsciiToCString(std::string_view ascii);
