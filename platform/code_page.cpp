/*
 * Maps the names users give a legacy code page to entries of one constant table, and tells how
 * many bytes each character of a code page takes. FindCodePage folds the name asked for and
 * compares it with each entry's name and space-separated aliases, returning the first match in
 * table order. CharacterLength reads the lead byte, and for Gb18030 the byte after it, to give 1,
 * 2 or 4. WholeCharacters steps through bytes with CharacterLength and stops before a character
 * the bytes cut short. Nothing here keeps state between calls.
 */
#include "platform/code_page.h"

#include <iterator>

namespace {

// The code pages of lists made on Korean, Japanese, Chinese, Cyrillic, Central European and other
// systems. Korean EUC-KR and Chinese GB2312 are read by the code pages that extend them, as Windows
// and browsers do; so is ISO-8859-11 on Windows, whose Thai code page holds it.
constexpr CCodePage kCodePages[] = {
    {"cp949", "euc-kr uhc windows-949 ks_c_5601-1987", "CP949", 949, CodePageBytes::DoubleByte},
    {"shift_jis", "cp932 sjis windows-31j ms_kanji", "CP932", 932, CodePageBytes::ShiftJis},
    {"gbk", "cp936 gb2312 windows-936", "GBK", 936, CodePageBytes::DoubleByte},
    {"gb18030", "", "GB18030", 54936, CodePageBytes::Gb18030},
    {"big5", "cp950 windows-950", "CP950", 950, CodePageBytes::DoubleByte},
    {"windows-1250", "cp1250", "CP1250", 1250, CodePageBytes::Single},
    {"windows-1251", "cp1251", "CP1251", 1251, CodePageBytes::Single},
    {"windows-1252", "cp1252", "CP1252", 1252, CodePageBytes::Single},
    {"windows-1253", "cp1253", "CP1253", 1253, CodePageBytes::Single},
    {"windows-1254", "cp1254", "CP1254", 1254, CodePageBytes::Single},
    {"windows-1255", "cp1255", "CP1255", 1255, CodePageBytes::Single},
    {"windows-1256", "cp1256", "CP1256", 1256, CodePageBytes::Single},
    {"windows-1257", "cp1257", "CP1257", 1257, CodePageBytes::Single},
    {"windows-1258", "cp1258", "CP1258", 1258, CodePageBytes::Single},
    {"iso-8859-1", "latin1", "ISO-8859-1", 28591, CodePageBytes::Single},
    {"iso-8859-2", "latin2", "ISO-8859-2", 28592, CodePageBytes::Single},
    {"iso-8859-3", "", "ISO-8859-3", 28593, CodePageBytes::Single},
    {"iso-8859-4", "", "ISO-8859-4", 28594, CodePageBytes::Single},
    {"iso-8859-5", "", "ISO-8859-5", 28595, CodePageBytes::Single},
    {"iso-8859-6", "", "ISO-8859-6", 28596, CodePageBytes::Single},
    {"iso-8859-7", "", "ISO-8859-7", 28597, CodePageBytes::Single},
    {"iso-8859-8", "", "ISO-8859-8", 28598, CodePageBytes::Single},
    {"iso-8859-9", "", "ISO-8859-9", 28599, CodePageBytes::Single},
    {"iso-8859-10", "", "ISO-8859-10", 0, CodePageBytes::Single},
    {"iso-8859-11", "", "ISO-8859-11", 874, CodePageBytes::Single},
    {"iso-8859-13", "", "ISO-8859-13", 28603, CodePageBytes::Single},
    {"iso-8859-14", "", "ISO-8859-14", 0, CodePageBytes::Single},
    {"iso-8859-15", "", "ISO-8859-15", 28605, CodePageBytes::Single},
    {"iso-8859-16", "", "ISO-8859-16", 0, CodePageBytes::Single},
    {"koi8-r", "", "KOI8-R", 20866, CodePageBytes::Single},
    {"koi8-u", "", "KOI8-U", 21866, CodePageBytes::Single},
    {"cp874", "windows-874", "CP874", 874, CodePageBytes::Single},
};

// A name as it is compared: ASCII letters in lower case, without '-' and '_'. Empty for a name with a
// character outside ASCII, which no code page has.
std::string Folded(std::u16string_view name) {
    std::string folded;
    for (char16_t c : name) {
        // Dropping '-' and '_' lets "iso8859-5", "ISO_8859-5" and "iso-8859-5" all fold to
        // "iso88595".
        if (c == u'-' || c == u'_')
            continue;
        // An empty result also comes from a name made only of '-' and '_'; FindCodePage treats
        // both cases as unknown.
        if (c >= 0x80)
            return std::string();
        folded += static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c);
    }
    return folded;
}

// The table's narrow strings are widened byte by byte so that both sides of a comparison fold by
// the same rule.
std::string Folded(std::string_view name) {
    return Folded(std::u16string(name.begin(), name.end()));
}

bool HasName(const CCodePage& page, const std::string& folded) {
    if (Folded(std::string_view(page.pszName)) == folded)
        return true;
    std::string_view aliases = page.pszAliases;
    // Walks the aliases one word at a time; for the last word find gives npos and substr(0, npos)
    // takes the rest.
    while (!aliases.empty()) {
        size_t nEnd = aliases.find(' ');
        if (Folded(aliases.substr(0, nEnd)) == folded)
            return true;
        // Two spaces in a row would give an empty word, whose empty fold never matches, since
        // FindCodePage rejects an empty fold first.
        aliases = nEnd == std::string_view::npos ? std::string_view() : aliases.substr(nEnd + 1);
    }
    return false;
}

bool IsLeadByte(CodePageBytes kind, unsigned char b) {
    switch (kind) {
    case CodePageBytes::Single:
        return false;
    case CodePageBytes::ShiftJis:
        // Bytes 0xA0..0xDF fall between the two lead ranges and stand alone as one-byte
        // characters.
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case CodePageBytes::DoubleByte:
    case CodePageBytes::Gb18030:
        return b >= 0x81 && b <= 0xFE;
    }
    // Reached only for a value outside the enum.
    return false;
}

} // namespace

const CCodePage* FindCodePage(std::u16string_view name) {
    std::string folded = Folded(name);
    if (folded.empty())
        return nullptr;
    for (const CCodePage& page : kCodePages) {
        if (HasName(page, folded))
            return &page;
    }
    return nullptr;
}

// Only the windows-1252 entry of the table carries this number.
bool IsDefaultCodePage(const CCodePage& page) {
    return page.nWindowsCodePage == 1252;
}

std::span<const CCodePage> CodePages() {
    return std::span<const CCodePage>(kCodePages, std::size(kCodePages));
}

size_t CharacterLength(const CCodePage& page, std::string_view bytes) {
    // An empty view counts as one byte, so a caller stepping by this length always moves forward.
    if (bytes.empty() || !IsLeadByte(page.bytes, static_cast<unsigned char>(bytes[0])))
        return 1;
    // For Gb18030, 0x81 0x30 gives 4 and 0x81 0x40 gives 2; with only the lead byte present the
    // answer is 2.
    if (page.bytes == CodePageBytes::Gb18030 && bytes.size() > 1 && bytes[1] >= '0' && bytes[1] <= '9')
        return 4;
    return 2;
}

size_t WholeCharacters(const CCodePage& page, std::string_view bytes) {
    // In a single-byte code page every byte is a whole character.
    if (page.bytes == CodePageBytes::Single)
        return bytes.size();
    size_t i = 0;
    while (i < bytes.size()) {
        size_t nLength = CharacterLength(page, bytes.substr(i));
        // For DoubleByte, the bytes 'A' 0x81 0x40 0x81 step 1, then 2, then a 2 that has only 1
        // byte left, so the result is 3.
        if (nLength > bytes.size() - i)
            break; // cut short: whole only with the bytes that follow
        i += nLength;
    }
    return i;
}
