/*
 * Tests the subtitle text reader: encoding detection from the first bytes, decoding of 8-bit lines
 * as UTF-8 or Windows-1252, splitting input into lines or into bounded parts, and decoding in a
 * chosen code page. Each fixture is written to a fresh CTempDir and read back through
 * CSubtitleReader, mostly by ReadAllLines or ReadAllParts, which also expect no failure flag once
 * reading stops. Table cases print their input in hex, so a failing row can be found.
 */
#include "convert/text_reader.h"

#include "tests/test_support.h"

#include <string>
#include <vector>

using namespace std::string_literals;
using testing_support::CTempDir;
using testing_support::Utf16ForDisplay;
using testing_support::WriteBytes;

namespace {

TEST(ProbeEncoding, LooksAtTheFirstUnitThatIsNotASpace) {
    // A byte-order mark counts only as the first unit that is not a space: spaces in the mark's
    // own width are skipped, a tab is not, and the UTF-8 mark still gives EightBit; an empty
    // input, one byte or only spaces give EightBit too.
    const struct {
        std::string bytes;
        TextEncoding encoding;
    } cases[] = {
        {"\xFF\xFE"s
         "1\0"s,
         TextEncoding::Utf16Le},
        {" \0 \0\xFF\xFE"s, TextEncoding::Utf16Le}, // spaces before the mark are passed over
        {"\xFE\xFF\0"s
         "1"s,
         TextEncoding::Utf16Be},
        {"\0 \xFE\xFF"s, TextEncoding::Utf16Be},
        {"\xEF\xBB\xBF"
         "1 00;00"s,
         TextEncoding::EightBit},
        {"1\0 \0"s, TextEncoding::EightBit},       // UTF-16LE without its mark
        {"\t\0\xFF\xFE"s, TextEncoding::EightBit}, // only spaces are passed over
        {""s, TextEncoding::EightBit},
        {"\xFF"s, TextEncoding::EightBit},
        {" \0 \0"s, TextEncoding::EightBit},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProbeEncoding(c.bytes), c.encoding) << testing_support::Hex(c.bytes);
}

TEST(DecodeEightBitLine, Utf8LinesAreDecodedOthersReadAsWindows1252) {
    // A line is read as UTF-8 only when all of it is valid; otherwise each byte maps through
    // Windows-1252, where 0x81, 0x8D, 0x8F, 0x90 and 0x9D become the control characters of the
    // same value. So the UTF-8 mark is U+FEFF in a valid line but three separate characters in an
    // invalid one.
    const struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"caf\xE9", u"caf\u00E9"},
        {"\x80\x81\x8D\x8F\x90\x9D\x9F\xA0\xFF", u"\u20AC\u0081\u008D\u008F\u0090\u009D\u0178\u00A0\u00FF"},
        {"\x93quoted\x94 \x96 dash", u"\u201Cquoted\u201D \u2013 dash"},
        {"\xEF\xBB\xBF"
         "1 x",
         u"\uFEFF1 x"},
        {"\xEF\xBB\xBF"
         "caf\xE9",
         u"\u00EF\u00BB\u00BF"
         "caf\u00E9"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xC0\xAF", u"\u00C0\u00AF"},                     // overlong: not UTF-8
        {"\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},           // an encoded surrogate: not UTF-8
        {"\xF4\x90\x80\x80", u"\u00F4\u0090\u20AC\u20AC"}, // above U+10FFFF
        {"\xC3", u"\u00C3"},                               // truncated
    };
    // Both sides are compared in display form, so a mismatch prints readable text.
    for (const auto& c : cases)
        EXPECT_EQ(Utf16ForDisplay(DecodeEightBitLine(c.bytes).Str()), Utf16ForDisplay(c.text))
            << testing_support::Hex(c.bytes);
}

// Writes the bytes to a fresh file and returns each line ReadLine gives; when Open fails a
// non-fatal failure is added, no lines come back and *pEncoding is not written.
std::vector<std::u16string> ReadAllLines(const std::string& bytes, TextEncoding* pEncoding = nullptr) {
    CTempDir dir;
    WriteBytes(dir.Path() / "in.txt", bytes);
    CSubtitleReader reader;
    std::vector<std::u16string> lines;
    if (!reader.Open(dir.Str("in.txt"))) {
        ADD_FAILURE() << "cannot open the fixture";
        return lines;
    }
    if (pEncoding)
        *pEncoding = reader.Encoding();
    CString line;
    while (reader.ReadLine(line))
        lines.push_back(line.Str());
    // Checked after the loop so that a read error that ended the lines early is not taken for the
    // end of the file.
    EXPECT_FALSE(reader.Failed());
    return lines;
}

using Lines = std::vector<std::u16string>;

TEST(CSubtitleReader, EightBitLines) {
    // LF alone ends a line and only a CR right before it is dropped: a lone CR stays, and of CR CR
    // LF one CR remains. A final line without LF still counts, an empty input gives no lines, 0x1A
    // ends the input even inside a line, NUL stays as text, and each line picks UTF-8 or
    // Windows-1252 by itself.
    const struct {
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"a\nb\n", {u"a", u"b"}},
        {"a\nb", {u"a", u"b"}},
        {"a\r\nb\r\n", {u"a", u"b"}},
        {"a\rb\n", {u"a\rb"}},
        {"a\r\r\nb", {u"a\r", u"b"}},
        {"a\n\nb\n", {u"a", u"", u"b"}},
        {"\n", {u""}},
        {"", {}},
        {"a\nb\x1A"
         "c\nd\n",
         {u"a", u"b"}}, // 0x1A ends the input
        {"a\n\x1A"
         "c\n",
         {u"a"}},
        {"\xE9t\xE9\n\xC3\xA9t\xC3\xA9\n", {u"\u00E9t\u00E9", u"\u00E9t\u00E9"}}, // each line on its own
        {"\xEF\xBB\xBF"
         "1 x\n",
         {u"\uFEFF1 x"}},
        {"a\0b\n"s, {u"a\0b"s}},
        // Line ends found many bytes at a time: the first of a line feed and a 0x1A in one block.
        {"0123456789abcdefghij\n0123456789\x1A"
         "klmn\nopqrstuvwxyz\n",
         {u"0123456789abcdefghij", u"0123456789"}},
        {"0123456789abcdefghij\n0123456789klmn\x1A"
         "\n",
         {u"0123456789abcdefghij", u"0123456789klmn"}},
    };
    for (const auto& c : cases) {
        TextEncoding encoding;
        EXPECT_EQ(ReadAllLines(c.bytes, &encoding), c.lines) << testing_support::Hex(c.bytes);
        EXPECT_EQ(encoding, TextEncoding::EightBit);
    }
}

TEST(CSubtitleReader, Utf16Lines) {
    // In UTF-16 only the LF unit ends a line and the CR before it is kept, unlike 8-bit input; the
    // mark comes back as U+FEFF at the start of the first line, a mark alone is one line, 0x1A is
    // text and a final odd byte is dropped. The last two rows put 0x0A bytes inside other units,
    // such as the high byte of U+0A41, which must not end a line.
    const struct {
        std::string bytes;
        TextEncoding encoding;
        Lines lines;
    } cases[] = {
        {"\xFF\xFE"
         "a\0\r\0\n\0b\0\r\0\n\0"s,
         TextEncoding::Utf16Le,
         {u"\uFEFFa\r", u"b\r"}},
        {"\xFF\xFE"
         "a\0\n\0b\0"s,
         TextEncoding::Utf16Le,
         {u"\uFEFFa", u"b"}},
        {"\xFF\xFE"
         "a\0\n\0\n\0"s,
         TextEncoding::Utf16Le,
         {u"\uFEFFa", u""}},
        {"\xFF\xFE"
         "a\0b"s,
         TextEncoding::Utf16Le,
         {u"\uFEFFa"}}, // a final odd byte is dropped
        {"\xFF\xFE\x3D\xD8\x00\xDE\n\0"s, TextEncoding::Utf16Le, {u"\uFEFF\U0001F600"}},
        {"\xFF\xFE\x1A\0x\0"s, TextEncoding::Utf16Le, {u"\uFEFF\x1Ax"}}, // 0x1A is text here
        {"\xFE\xFF\0a\0\r\0\n\0b"s, TextEncoding::Utf16Be, {u"\uFEFFa\r", u"b"}},
        {"\xFF\xFE"s, TextEncoding::Utf16Le, {u"\uFEFF"}},
        // Bytes 0x0A in units that are no line feed (U+0A0A, U+010A, U+0A41), in lines long enough to
        // be searched many bytes at a time.
        {"\xFF\xFE"
         "a\0\x0A\x0A\x0A\x01\x41\x0A"
         "b\0c\0d\0e\0f\0g\0h\0\n\0i\0\x0A\x01j\0k\0l\0m\0n\0o\0p\0q\0"s,
         TextEncoding::Utf16Le,
         {u"\uFEFFa\u0A0A\u010A\u0A41bcdefgh", u"i\u010Ajklmnopq"}},
        {"\xFE\xFF\0a\x0A\x0A\x01\x0A\x0A\x41\0b\0c\0d\0e\0f\0g\0h\0\n\0i\x01\x0A\0j\0k\0l\0m\0n\0o\0p"s,
         TextEncoding::Utf16Be,
         {u"\uFEFFa\u0A0A\u010A\u0A41bcdefgh", u"i\u010Ajklmnop"}},
    };
    for (const auto& c : cases) {
        TextEncoding encoding;
        EXPECT_EQ(ReadAllLines(c.bytes, &encoding), c.lines) << testing_support::Hex(c.bytes);
        EXPECT_EQ(encoding, c.encoding) << testing_support::Hex(c.bytes);
    }
}

TEST(CSubtitleReader, LinesLongerThanItsBufferComeWhole) {
    // ReadLine returns whole lines far longer than one part: two lines of 200000 bytes, and a
    // UTF-16 line of 100001 units.
    std::string longLine(200000, 'x');
    std::string bytes = longLine + "\r\n" + longLine;
    Lines lines = ReadAllLines(bytes);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), longLine.size());
    EXPECT_EQ(lines[1].size(), longLine.size());

    std::string utf16 = "\xFF\xFE"s;
    for (int i = 0; i < 100001; i++)
        utf16 += "y\0"s;
    utf16 += "\n\0z\0"s;
    lines = ReadAllLines(utf16);
    ASSERT_EQ(lines.size(), 2u);
    // 100001 'y' units plus the leading U+FEFF make 100002.
    EXPECT_EQ(lines[0].size(), 100002u);
    EXPECT_EQ(lines[1], u"z");
}

// Reads every part; each line is its parts put together, with how many parts it came in.
std::vector<std::pair<std::u16string, size_t>> ReadAllParts(const std::string& bytes) {
    CTempDir dir;
    WriteBytes(dir.Path() / "in.txt", bytes);
    CSubtitleReader reader;
    std::vector<std::pair<std::u16string, size_t>> lines;
    if (!reader.Open(dir.Str("in.txt"))) {
        ADD_FAILURE() << "cannot open the fixture";
        return lines;
    }
    std::u16string part;
    // bStartOfLine opens a new entry and follows the previous part's bLineEnds, so a part that
    // does not end its line is joined to the next one.
    bool bLineEnds = true;
    bool bStartOfLine = true;
    while (reader.ReadPart(part, bLineEnds)) {
        if (bStartOfLine)
            lines.emplace_back(std::u16string(), 0);
        lines.back().first += part;
        lines.back().second++;
        bStartOfLine = bLineEnds;
    }
    EXPECT_FALSE(reader.Failed());
    return lines;
}

// Builds the long fixtures below by repeating a unit, in 16-bit and 8-bit forms.
std::u16string Repeat(std::u16string_view text, size_t n) {
    std::u16string out;
    for (size_t i = 0; i < n; i++)
        out += text;
    return out;
}

std::string Repeat(std::string_view text, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++)
        out += text;
    return out;
}

TEST(CSubtitleReader, LongLinesComeInPartsThatAddUpToTheLine) {
    // Taken from the reader, so the cases follow its part size.
    const size_t kPart = CSubtitleReader::kPartBytes;
    // First row: kPart/2+1 two-byte sequences are kPart+2 bytes, so a boundary falls inside the
    // line, two parts are expected and they still join to whole characters. Second: 2*kPart+1
    // bytes become Windows-1252 bytes one for one, three parts. UTF-16 rows: the mark plus
    // kPart/2-1 units is exactly kPart bytes, one part; with kPart/2-2 units the four-byte
    // surrogate pair starts at kPart-2 bytes and straddles the boundary.
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::pair<std::u16string, size_t>> lines; // each line, and in how many parts
    } cases[] = {
        {"UTF-8, sequences cut where parts end",
         Repeat("\xC3\xA9", kPart / 2 + 1) + "\n" + Repeat("\xE2\x82\xAC", kPart / 3 + 1) + "z",
         {{Repeat(u"\u00E9", kPart / 2 + 1), 2}, {Repeat(u"\u20AC", kPart / 3 + 1) + u"z", 2}}},
        {"one byte that is not UTF-8 at the end makes all of the line Windows-1252",
         Repeat("\xC3\xA9", kPart) + "\xE9\r\nx",
         {{Repeat(u"\u00C3\u00A9", kPart) + u"\u00E9", 3}, {u"x", 1}}},
        {"0x1A ends a long line and the input",
         std::string(kPart + 10, 'a') + "\x1A" + "b\n",
         {{std::u16string(kPart + 10, u'a'), 2}}},
        {"a UTF-16 line as long as a part comes whole",
         "\xFF\xFE"s + Repeat("a\0"s, kPart / 2 - 1) + "\n\0b\0"s,
         {{u"\uFEFF" + std::u16string(kPart / 2 - 1, u'a'), 1}, {u"b", 1}}},
        {"a surrogate pair where UTF-16 parts meet",
         "\xFF\xFE"s + Repeat("a\0"s, kPart / 2 - 2) + "\x3D\xD8\x00\xDE"s + "\r\0"s,
         {{u"\uFEFF" + std::u16string(kPart / 2 - 2, u'a') + u"\U0001F600\r", 2}}},
    };
    for (const auto& c : cases) {
        auto lines = ReadAllParts(c.bytes);
        std::string shape;
        // Lists each line as units/parts, so a count mismatch shows what was read.
        for (const auto& line : lines)
            shape += " " + std::to_string(line.first.size()) + "/" + std::to_string(line.second);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.what << ": lines (units/parts)" << shape;
        for (size_t i = 0; i < lines.size(); i++) {
            EXPECT_TRUE(lines[i].first == c.lines[i].first) << c.what << ", line " << i;
            EXPECT_EQ(lines[i].second, c.lines[i].second) << c.what << ", line " << i;
        }
    }
}

// With a code page chosen, a line that is not UTF-8 is decoded in it as a whole: the second byte 0x5C
// of a Shift_JIS character is no backslash, and a long line is cut into parts between characters.
TEST(CSubtitleReader, LinesThatAreNotUtf8AreReadInTheChosenCodePage) {
    const size_t kPart = CSubtitleReader::kPartBytes;
    // The lines are Shift_JIS, valid UTF-8 (read as UTF-8 even with a code page chosen), a lead
    // byte with no trail byte, a long line whose part boundary falls inside a two-byte character,
    // and a last line ending on a lone lead byte without LF.
    const std::string bytes = "1 \x83\x5C\x95\x5C\n" // Shift_JIS
                              "2 \xE3\x82\xBD\n"     // UTF-8
                              "3 \x83\r\n"           // a lead byte alone
                              "a" +
                              Repeat("\x83\x5C", kPart / 2 + 5) +
                              "\n" // a part ends inside a character
                              "\x83\x5C\x83";
    const struct {
        std::u16string text;
        size_t nParts;
        bool bForeignBytes;
    } expected[] = {
        {u"1 \u30BD\u8868", 1, false}, {u"2 \u30BD", 1, false},
        {u"3 \uFFFD", 1, true},        {u"a" + Repeat(u"\u30BD", kPart / 2 + 5), 2, false},
        {u"\u30BD\uFFFD", 1, true},
    };
    CTempDir dir;
    WriteBytes(dir.Path() / "in.txt", bytes);
    CSubtitleReader reader;
    // The code page is set before Open, and the same reader is later reopened on other files.
    ASSERT_TRUE(reader.SetCodePage(FindCodePage(u"shift_jis")));
    ASSERT_TRUE(reader.Open(dir.Str("in.txt")));
    std::u16string part;
    for (const auto& line : expected) {
        std::u16string text;
        size_t nParts = 0;
        bool bLineEnds = false;
        // Collects parts until one reports the end of its line, so nParts counts the parts of
        // exactly one line.
        while (!bLineEnds && reader.ReadPart(part, bLineEnds)) {
            text += part;
            nParts++;
        }
        EXPECT_TRUE(text == line.text) << Utf16ForDisplay(text.substr(0, 20));
        EXPECT_EQ(nParts, line.nParts) << Utf16ForDisplay(line.text.substr(0, 20));
        EXPECT_EQ(reader.LineHadForeignBytes(), line.bForeignBytes)
            << Utf16ForDisplay(line.text.substr(0, 20));
    }
    bool bLineEnds = true;
    // After the final line, ReadPart returns false.
    EXPECT_FALSE(reader.ReadPart(part, bLineEnds));
    // What the last line of one list held says nothing of the next list's lines, in UTF-16 either.
    WriteBytes(dir.Path() / "utf16.txt", "\xFF\xFE"
                                         "a\0"s);
    ASSERT_TRUE(reader.Open(dir.Str("utf16.txt")));
    ASSERT_TRUE(reader.ReadPart(part, bLineEnds));
    EXPECT_FALSE(reader.LineHadForeignBytes());
    // Back to the default: the same bytes as Windows-1252, and nothing is foreign to it.
    ASSERT_TRUE(reader.SetCodePage(nullptr));
    ASSERT_TRUE(reader.Open(dir.Str("in.txt")));
    CString strLine;
    ASSERT_TRUE(reader.ReadLine(strLine));
    // In Windows-1252, 0x83 is U+0192, 0x95 is U+2022 and 0x5C is the backslash.
    EXPECT_EQ(Utf16ForDisplay(strLine.Str()), Utf16ForDisplay(u"1 \u0192\\\u2022\\"));
    EXPECT_FALSE(reader.LineHadForeignBytes());
}

// The UTF-8 mark in front of a first line that is not UTF-8 stays the mark, for the translation to
// remove, rather than becoming characters of the code page.
TEST(CSubtitleReader, TheUtf8MarkIsNoTextOfTheCodePage) {
    CTempDir dir;
    WriteBytes(dir.Path() / "in.txt", "\xEF\xBB\xBF"
                                      "00;00;01;00 00;00;02;00 \xCF\xF0\n");
    CSubtitleReader reader;
    ASSERT_TRUE(reader.SetCodePage(FindCodePage(u"windows-1251")));
    ASSERT_TRUE(reader.Open(dir.Str("in.txt")));
    CString strLine;
    ASSERT_TRUE(reader.ReadLine(strLine));
    // The mark comes back as U+FEFF while CF and F0 decode in Windows-1251 as U+041F and U+0440.
    EXPECT_EQ(Utf16ForDisplay(strLine.Str()), Utf16ForDisplay(u"\uFEFF00;00;01;00 00;00;02;00 \u041F\u0440"));
}

TEST(CSubtitleReader, MissingFileIsAnError) {
    CTempDir dir;
    CSubtitleReader reader;
    EXPECT_FALSE(reader.Open(dir.Str("absent.txt")));
    EXPECT_NE(reader.LastError(), 0u);
}

} // namespace
