#include "platform/code_page.h"

#include "tests/test_support.h"

#include <string>

using testing_support::Utf16ForDisplay;

namespace {

TEST(FindCodePage, NamesAreFoundWhateverTheirCaseDashesAndUnderscores) {
    const struct {
        const char16_t* name;
        const char* found; // nullptr: unknown
    } cases[] = {
        {u"cp949", "cp949"},
        {u"EUC-KR", "cp949"},
        {u"euc_kr", "cp949"},
        {u"Shift_JIS", "shift_jis"},
        {u"shift-jis", "shift_jis"},
        {u"SJIS", "shift_jis"},
        {u"cp932", "shift_jis"},
        {u"GB2312", "gbk"},
        {u"cp936", "gbk"},
        {u"GB18030", "gb18030"},
        {u"Big5", "big5"},
        {u"cp950", "big5"},
        {u"windows-1251", "windows-1251"},
        {u"Windows_1250", "windows-1250"},
        {u"cp1258", "windows-1258"},
        {u"CP1252", "windows-1252"},
        {u"iso-8859-1", "iso-8859-1"},
        {u"ISO8859-16", "iso-8859-16"},
        {u"iso_8859_5", "iso-8859-5"},
        {u"KOI8-U", "koi8-u"},
        {u"windows-874", "cp874"},
        {u"iso-8859-12", nullptr}, // there is no such part
        {u"iso-8859-1x", nullptr},
        {u"utf-8", nullptr},
        {u"", nullptr},
        {u"--", nullptr},
        {u"cp9\u0664\u0669", nullptr}, // digits of another script
    };
    for (const auto& c : cases) {
        const CCodePage* pPage = FindCodePage(c.name);
        EXPECT_STREQ(pPage ? pPage->pszName : nullptr, c.found) << Utf16ForDisplay(c.name);
    }
    EXPECT_TRUE(IsDefaultCodePage(*FindCodePage(u"cp1252")));
    EXPECT_FALSE(IsDefaultCodePage(*FindCodePage(u"iso-8859-1")));
}

// A long line is decoded in parts cut at WholeCharacters: a cut inside a character would turn both
// halves into U+FFFD.
TEST(FindCodePage, PartsAreCutBetweenCharacters) {
    const struct {
        const char16_t* name;
        std::string bytes;
        size_t nWhole;
    } cases[] = {
        {u"windows-1251", "\xCF\xF0", 2},
        {u"shift_jis", "a\x83\x5C", 3},
        {u"shift_jis", "a\x83\x5C\x83", 3}, // a lead byte at the end waits for its second byte
        {u"shift_jis", "\xB1\xB2\x83", 2},  // half-width katakana stand alone
        {u"cp949", "\xBE\xC8\xB3", 2},
        {u"big5", "\xB3\x5C\xA5", 2},
        {u"gb18030", "\xC4\xE3\x81\x30\x89", 2}, // a four-byte sequence cut after its third byte
        {u"gb18030", "\xC4\xE3\x81\x30\x89\x37", 6},
        {u"gb18030", "\x81", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WholeCharacters(*FindCodePage(c.name), c.bytes), c.nWhole)
            << Utf16ForDisplay(c.name) << " " << testing_support::Hex(c.bytes);
}

TEST(CCodePageDecoder, DecodesListsOfLegacySystems) {
    const struct {
        const char16_t* name;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        // Encoded with Python's codecs (Korean cp949, Japanese cp932, ...). The second bytes 0x5C of
        // Shift_JIS and Big5 are backslashes on their own.
        {u"cp949", "\xBE\xC8\xB3\xE7\xC7\xCF\xBC\xBC\xBF\xE4, \xBF\xA9\xB7\xAF\xBA\xD0",
         u"\uC548\uB155\uD558\uC138\uC694, \uC5EC\uB7EC\uBD84"},
        {u"shift_jis", "\x83\x5C\x83t\x83g \x95\x5C\x8E\xA6 \x94\x5C\x97\xCD",
         u"\u30BD\u30D5\u30C8 \u8868\u793A \u80FD\u529B"},
        {u"gbk", "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7 \xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4",
         u"\u4F60\u597D\uFF0C\u4E16\u754C \u7B80\u4F53\u4E2D\u6587"},
        {u"big5", "\xB3\x5C\xA5\x5C\xBB\x5C \xA4\xA4\xA4\xE5", u"\u8A31\u529F\u84CB \u4E2D\u6587"},
        {u"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xC5\xF9\xB8",
         u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440! \u0415\u0449\u0451"},
        {u"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
        {u"windows-1250", "\x8A\xE8\xF8", u"\u0160\u010D\u0159"},
        {u"iso-8859-5", "\xBF\xE0", u"\u041F\u0440"},
        {u"cp949", "", u""},
    };
    for (const auto& c : cases) {
        CCodePageDecoder decoder;
        ASSERT_TRUE(decoder.Open(*FindCodePage(c.name))) << Utf16ForDisplay(c.name);
        std::u16string out = u"x";
        EXPECT_TRUE(decoder.Append(out, c.bytes)) << Utf16ForDisplay(c.name);
        EXPECT_EQ(Utf16ForDisplay(out), Utf16ForDisplay(u"x" + c.text)) << Utf16ForDisplay(c.name);
    }
}

// Where the system has GB18030 (not every Wine does), its four-byte sequences decode too.
TEST(CCodePageDecoder, DecodesGb18030WhereTheSystemHasIt) {
    CCodePageDecoder decoder;
    if (!decoder.Open(*FindCodePage(u"gb18030")))
        GTEST_SKIP() << "no GB18030 on this system";
    std::u16string out;
    EXPECT_TRUE(decoder.Append(out, "\x81\x30\x89\x37 \xC4\xE3\xBA\xC3 \x94\x39\xFC\x36"));
    EXPECT_EQ(Utf16ForDisplay(out), Utf16ForDisplay(u"\u00DE \u4F60\u597D \U0001F600"));
}

TEST(CCodePageDecoder, BytesThatAreNoCharacterBecomeReplacementCharacters) {
    const struct {
        const char16_t* name;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {u"cp949", "\xBE\xC8\xB3", u"\uC548\uFFFD"},     // a lead byte at the end of the line
        {u"cp949", "\xBE x\xBE\xC8", u"\uFFFD x\uC548"}, // a lead byte before a space
        {u"shift_jis", "a\x83", u"a\uFFFD"},
        {u"shift_jis", "\x83 \x83\x5C", u"\uFFFD \u30BD"},
    };
    for (const auto& c : cases) {
        CCodePageDecoder decoder;
        ASSERT_TRUE(decoder.Open(*FindCodePage(c.name)));
        std::u16string out;
        EXPECT_FALSE(decoder.Append(out, c.bytes)) << testing_support::Hex(c.bytes);
        EXPECT_EQ(Utf16ForDisplay(out), Utf16ForDisplay(c.text)) << testing_support::Hex(c.bytes);
        // Nothing carries over to the next line.
        out.clear();
        EXPECT_TRUE(decoder.Append(out, "ok"));
        EXPECT_EQ(Utf16ForDisplay(out), Utf16ForDisplay(u"ok"));
    }
}

// Every name the help lists decodes where the system has a converter for it. glibc has them all; Windows
// has no code page of ISO 8859-10, -14 and -16.
TEST(CCodePageDecoder, EveryCodePageListedCanBeOpened) {
    for (const CCodePage& page : CodePages()) {
        CCodePageDecoder decoder;
        bool bOpened = decoder.Open(page);
#ifdef _WIN32
        if (page.nWindowsCodePage == 0 || page.nWindowsCodePage == 54936)
            continue;
#endif
        ASSERT_TRUE(bOpened) << page.pszName;
        std::u16string out;
        EXPECT_TRUE(decoder.Append(out, "Hi 1;2")) << page.pszName;
        EXPECT_EQ(Utf16ForDisplay(out), Utf16ForDisplay(u"Hi 1;2")) << page.pszName;
    }
}

} // namespace
