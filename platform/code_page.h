// Legacy code pages of 8-bit text: the names users know them by, and decoding by the system's own
// converter (iconv on POSIX, MultiByteToWideChar on Windows). The table of names and how each code page
// builds its characters from bytes are shared (code_page.cpp); each system's decoder lives in one
// backend file, which defines CCodePageDecoder's members and its Impl, and which CMake picks.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// How a code page makes characters of bytes.
enum class CodePageBytes {
    Single,     // one byte, one character
    DoubleByte, // a lead byte 0x81-0xFE and one byte after it; any other byte stands alone
    ShiftJis,   // as DoubleByte, with the lead bytes 0x81-0x9F and 0xE0-0xFC
    Gb18030,    // as DoubleByte, but a lead byte and a digit begin a sequence of four bytes
};

struct CCodePage {
    const char* pszName;       // the name shown ("cp949", "windows-1251", "iso-8859-5")
    const char* pszAliases;    // other names for it, separated by spaces
    const char* pszIconvName;  // its name to iconv
    unsigned nWindowsCodePage; // its number to MultiByteToWideChar; 0 where Windows has none
    CodePageBytes bytes;
};

// The code page of a name as iconv and players know it: "cp949", "EUC-KR", "shift_jis", "Windows_1251",
// "iso8859-5", ... Letter case and the characters '-' and '_' do not count. nullptr for an unknown name.
const CCodePage* FindCodePage(std::u16string_view name);

// The code page that reads 8-bit lines by default, which the converter decodes on its own.
bool IsDefaultCodePage(const CCodePage& page);

// Every code page FindCodePage knows.
std::span<const CCodePage> CodePages();

// The length of the longest start of bytes made of whole characters of the code page, counted from a
// character's start. A long line is decoded in parts cut there, so that no character is split.
size_t WholeCharacters(const CCodePage& page, std::string_view bytes);

// The length of the character that begins bytes: 1, 2 or 4, also where bytes end before it does.
size_t CharacterLength(const CCodePage& page, std::string_view bytes);

// Decodes bytes of one code page into UTF-16 with the system's converter. Opened once, it serves any
// number of lines; each call decodes whole characters and keeps nothing for the next. Never throws but
// for want of memory.
class CCodePageDecoder {
  public:
    CCodePageDecoder();
    ~CCodePageDecoder();
    CCodePageDecoder(const CCodePageDecoder&) = delete;
    CCodePageDecoder& operator=(const CCodePageDecoder&) = delete;

    // false when the system cannot decode this code page.
    bool Open(const CCodePage& page);
    // The code page opened, or nullptr.
    const CCodePage* Page() const { return m_pPage; }
    // Appends the bytes, decoded, to out. A sequence that is no character of the code page becomes
    // U+FFFD (byte by byte, so that the characters after it survive); false when there was one.
    bool Append(std::u16string& out, std::string_view bytes);

    struct Impl;

  private:
    const CCodePage* m_pPage = nullptr;
    std::unique_ptr<Impl> m_pImpl;
};
