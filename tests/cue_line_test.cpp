/*
 * Checks how TranslateCueLine turns one line of a timed list into a WebVTT block, or classes it as
 * a blank or continuation line. The cases cover fields split by spaces or tabs, byte order marks,
 * frames turned into milliseconds for semicolon and colon notations, set frame rates and computing
 * readings, escaping the arrow in cue text, and CR, NUL and long lines. Translate wraps the
 * overload that returns a whole block. The overload that fills a timing string, a text view and
 * CCueTimes is called directly where those parts must be seen apart. CCueTextEscaper is checked on
 * text split into pieces.
 */
#include "convert/cue_line.h"

#include "tests/test_support.h"

#include <string>
#include <vector>

using namespace std::string_literals;
using testing_support::Utf16ForDisplay;

namespace {

// An input line and the whole block expected from it: the timing line, the text, and the empty
// line that ends the cue.
struct CueCase {
    std::u16string line;
    std::u16string block;
};

// The UTF-8 byte order mark as it appears when its three bytes are read as single 8-bit units; the
// next line is the same mark as read from UTF-16.
const std::u16string kUtf8Mark = u"\u00EF\u00BB\u00BF";
const std::u16string kUtf16Mark = u"\uFEFF";

// Returns the block as a u16string so it compares against literals; kind is filled as an
// out-parameter, and for lines that are not cues the block comes back empty.
std::u16string Translate(const std::u16string& line, CueLineKind& kind) {
    return TranslateCueLine(CString(line), kind).Str();
}

// With no rate given each frame counts 33 ms, so 05 gives .165 and 10 gives .330. A leading token
// such as 1 or #12 is dropped. One space after the end time is the separator, so further spaces
// stay in the text. Fields keep their digits unpadded. Characters after a field's digits are
// ignored, as 05x shows, and +7 gives .231.
TEST(TranslateCueLine, WellFormedLinesGiveTheirBlocks) {
    const CueCase cases[] = {
        {u"1 00;00;01;05 00;00;03;10 Hello world", u"00:00:01.165 --> 00:00:03.330\nHello world\n\n"},
        {u"00;00;01;05 00;00;03;10 Hello world", u"00:00:01.165 --> 00:00:03.330\nHello world\n\n"},
        {u"#12 00;00;01;00 00;00;02;00 a;b", u"00:00:01.000 --> 00:00:02.000\na;b\n\n"},
        {u"  7   00;00;01;00    00;00;02;00 Hi  there ", u"00:00:01.000 --> 00:00:02.000\nHi  there \n\n"},
        {u"00;00;01;00 00;00;02;00   Hi", u"00:00:01.000 --> 00:00:02.000\n  Hi\n\n"},
        {u"00;00;01;00 00;00;02;00", u"00:00:01.000 --> 00:00:02.000\n\n\n"},
        {u"00;00;01;00 00;00;02;00 ", u"00:00:01.000 --> 00:00:02.000\n\n\n"},
        {u"00;00;01;00 00;00;02;00  ", u"00:00:01.000 --> 00:00:02.000\n \n\n"},
        {u"00;00;59;29 00;01;00;03 x", u"00:00:59.957 --> 00:01:00.099\nx\n\n"},
        {u"1;2;3;4 1;2;5;6 x", u"1:2:3.132 --> 1:2:5.198\nx\n\n"},
        {u"1 00;00;01;00 00;00;02;00 Yes, 100%", u"00:00:01.000 --> 00:00:02.000\nYes, 100%\n\n"},
        {u"00;00;01;00 00;00;02;00 Hi\r", u"00:00:01.000 --> 00:00:02.000\nHi\n\n"},
        {u"00;00;01;00 00;00;02;00 A\rB", u"00:00:01.000 --> 00:00:02.000\nAB\n\n"},
        {kUtf8Mark + u"1 00;00;01;00 00;00;02;00 Hi", u"00:00:01.000 --> 00:00:02.000\nHi\n\n"},
        {kUtf8Mark + u"00;00;01;00 00;00;02;00 Hi", u"00:00:01.000 --> 00:00:02.000\nHi\n\n"},
        {kUtf8Mark + u" 00;00;01;00 00;00;02;00 Hi", u"00:00:01.000 --> 00:00:02.000\nHi\n\n"},
        {kUtf16Mark + u"00;00;01;00 00;00;02;00 Hi", u"00:00:01.000 --> 00:00:02.000\nHi\n\n"},
        {kUtf16Mark + u"12 00;00;01;00 00;00;02;00 Hi", u"00:00:01.000 --> 00:00:02.000\nHi\n\n"},
        {kUtf16Mark + u" 00;00;01;00 00;00;02;00 Hi", u"00:00:01.000 --> 00:00:02.000\nHi\n\n"},
        {u"00;00;01;05x 00;00;02;xx y", u"00:00:01.165 --> 00:00:02.000\ny\n\n"},
        {u"00;00;01;05;07 00;00;02;;05 y", u"00:00:01.165 --> 00:00:02.000\ny\n\n"},
        {u";00;;00;01;05 00;00;02;+7 y", u"00:00:01.165 --> 00:00:02.231\ny\n\n"},
        {u"000;0;1;00 00;00;02;00 x", u"000:0:1.000 --> 00:00:02.000\nx\n\n"},
        // Only one mark goes: a UTF-16 mark behind the UTF-8 one stays.
        {kUtf8Mark + kUtf16Mark + u"00;00;01;00 00;00;02;00 x",
         kUtf16Mark + u"00:00:01.000 --> 00:00:02.000\nx\n\n"},
        // Characters with a meaning elsewhere pass through as they are...
        {u"00;00;01;00 00;00;02;00 <b>&amp;</b> & < %s %n",
         u"00:00:01.000 --> 00:00:02.000\n<b>&amp;</b> & < %s %n\n\n"},
        // ...but for the arrow, which would end the cue and lose its text in every reader.
        {u"00;00;01;00 00;00;02;00 A --> B--->C -->",
         u"00:00:01.000 --> 00:00:02.000\nA --&gt; B---&gt;C --&gt;\n\n"},
        {u"00;00;01;00 00;00;02;00 caf\u00E9 \U0001F600",
         u"00:00:01.000 --> 00:00:02.000\ncaf\u00E9 \U0001F600\n\n"},
    };
    // Each row must also be classed as a Cue, not only give the expected block.
    for (const CueCase& c : cases) {
        CueLineKind kind;
        EXPECT_EQ(Utf16ForDisplay(Translate(c.line, kind)), Utf16ForDisplay(c.block))
            << "line: " << Utf16ForDisplay(c.line);
        EXPECT_EQ(kind, CueLineKind::Cue) << "line: " << Utf16ForDisplay(c.line);
    }
}

// Frame fields are read as signed numbers and the milliseconds are held to 000..999: 30 gives 990,
// 31 would give 1023 and is held at 999, any negative gives 000, and a number too long for any
// integer still gives 999. A leading vertical tab is skipped before the digits, while a leading
// letter gives 0.
TEST(TranslateCueLine, FramesOutsideTheTableAreClamped) {
    const struct {
        const char16_t* frame;
        const char16_t* ms;
    } cases[] = {
        {u"0", u"000"},
        {u"29", u"957"},
        {u"30", u"990"},
        {u"31", u"999"},
        {u"-1", u"000"},
        {u"-999", u"000"},
        {u"99999999999999999999", u"999"},
        {u"\v5", u"165"},
        {u"+0", u"000"},
        {u"x5", u"000"},
    };
    for (const auto& c : cases) {
        std::u16string line = u"00;00;01;" + std::u16string(c.frame) + u" 00;00;02;00 t";
        CueLineKind kind;
        // The first 12 units of the block are the start time, written hh:mm:ss.mmm.
        std::u16string block = Translate(line, kind);
        EXPECT_EQ(Utf16ForDisplay(block.substr(0, 12)), Utf16ForDisplay(u"00:00:01." + std::u16string(c.ms)))
            << "frame field: " << Utf16ForDisplay(c.frame);
    }
}

// Every row here gives an empty block. A line of only spaces, CR or a byte order mark is Blank. A
// tab alone, a time missing its end, or a malformed field makes it a Continuation, text for the
// cue above. A second UTF-16 mark is not skipped, so that line is not blank.
TEST(TranslateCueLine, LinesThatAreNotCuesAreTold) {
    const struct {
        std::u16string line;
        CueLineKind kind;
    } cases[] = {
        {u"", CueLineKind::Blank},
        {u"    ", CueLineKind::Blank},
        {u"\r", CueLineKind::Blank},
        {u"  \r ", CueLineKind::Blank},
        {u"Hello there", CueLineKind::Continuation},
        {u"and then some more words", CueLineKind::Continuation},
        {u"\t", CueLineKind::Continuation},
        {u" \t \t", CueLineKind::Continuation},
        {u"Name\tLine", CueLineKind::Continuation},
        {u"1\t00;00;01;00\t", CueLineKind::Continuation},           // no end time
        {u"00;00;01;\t5 00;00;02;00 x", CueLineKind::Continuation}, // a tab ends the start time
        {u"1 00;00;01;00", CueLineKind::Continuation},              // no end time
        {u"00;00;01;00", CueLineKind::Continuation},                // no end time, no leading token
        {u"00;00;01 00;00;02;00 x", CueLineKind::Continuation},     // start without a frame field
        {u"00;00;01;00 00;00;02; x", CueLineKind::Continuation},    // empty frame field
        {u"00;00 00;00;02;00 x", CueLineKind::Continuation},        // no seconds
        {u";;; 00;00;02;00 x", CueLineKind::Continuation},          // no hours
        {u"Note: 1;2;3;4 is late", CueLineKind::Continuation},
        {kUtf8Mark, CueLineKind::Blank},
        {u"  " + kUtf16Mark + u"  ", CueLineKind::Blank},
        {kUtf16Mark + kUtf16Mark, CueLineKind::Continuation}, // only one mark is the file's
    };
    for (const auto& c : cases) {
        CueLineKind kind;
        EXPECT_EQ(Translate(c.line, kind), u"") << "line: " << Utf16ForDisplay(c.line);
        EXPECT_EQ(kind, c.kind) << "line: " << Utf16ForDisplay(c.line);
    }
}

// Edit lists with colon times are read at 25 frames a second, so frame 22 gives .880 and 05 gives
// .200. A run of tabs counts as one separator, and a leading tab, or a tab after a mark, is
// skipped as a space would be.
TEST(TranslateCueLine, TabsSeparateFieldsAsSpacesDo) {
    const CueCase cases[] = {
        // Edit lists: PAL times, tabs between the fields, with or without a number, lined up in columns.
        {u"00:00:00:00\t00:00:36:00\tK02", u"00:00:00.000 --> 00:00:36.000\nK02\n\n"},
        {u"0002\t\t00:01:48:22\t\t00:01:52:17\t\tText", u"00:01:48.880 --> 00:01:52.680\nText\n\n"},
        {u"00:00:10:00\t00:00:12:05", u"00:00:10.000 --> 00:00:12.200\n\n\n"},
        {u"7\t00;00;01;00\t00;00;02;00", u"00:00:01.000 --> 00:00:02.000\n\n\n"},
        {u"12\t00;00;01;05\t00;00;03;10\tHello", u"00:00:01.165 --> 00:00:03.330\nHello\n\n"},
        {u"00;00;01;05\t00;00;03;10\tHello", u"00:00:01.165 --> 00:00:03.330\nHello\n\n"},
        {u"\t00;00;01;00\t00;00;02;00\tx", u"00:00:01.000 --> 00:00:02.000\nx\n\n"},
        {u"\t00;00;01;00 00;00;02;00 x", u"00:00:01.000 --> 00:00:02.000\nx\n\n"},
        {kUtf16Mark + u"\t00;00;01;00\t00;00;02;00\tx", u"00:00:01.000 --> 00:00:02.000\nx\n\n"},
        {kUtf8Mark + u"1\t00;00;01;00\t00;00;02;00\tx", u"00:00:01.000 --> 00:00:02.000\nx\n\n"},
        // After the end time, tabs and the spaces among them are layout; a tab inside the text stays.
        {u"1\t00;00;01;00\t00;00;02;00\t\t  Hi", u"00:00:01.000 --> 00:00:02.000\nHi\n\n"},
        {u"1\t00;00;01;00\t00;00;02;00\tName:\tHi\t", u"00:00:01.000 --> 00:00:02.000\nName:\tHi\t\n\n"},
        {u"00;00;01;00 00;00;02;00 \t Hi", u"00:00:01.000 --> 00:00:02.000\nHi\n\n"},
        {u"00;00;01;00\t00;00;02;00\t\t  ", u"00:00:01.000 --> 00:00:02.000\n\n\n"},
        // Where spaces alone follow the end time, the text begins after the one space, as on any line.
        {u"1\t00;00;01;00\t00;00;02;00  Hi", u"00:00:01.000 --> 00:00:02.000\n Hi\n\n"},
        {u"1 \t 00;00;01;00 \t00;00;02;00 Hi\tthere", u"00:00:01.000 --> 00:00:02.000\nHi\tthere\n\n"},
    };
    for (const CueCase& c : cases) {
        CueLineKind kind;
        EXPECT_EQ(Utf16ForDisplay(Translate(c.line, kind)), Utf16ForDisplay(c.block))
            << "line: " << Utf16ForDisplay(c.line);
        EXPECT_EQ(kind, CueLineKind::Cue) << "line: " << Utf16ForDisplay(c.line);
    }
}

// The first part of a long line decides what it is: its cue text must begin within that part.
TEST(TranslateCueLine, TheTextOfALongLineBeginsInItsFirstPart) {
    // A part that ends in a tab, or in a space, tab and space, after the end time is a
    // Continuation, because its text has not yet begun within the part; a single trailing space is
    // enough for a Cue with empty text.
    const struct {
        std::u16string part;
        CueLineKind kind;
        std::u16string text;
    } cases[] = {
        {u"00;00;01;00\t00;00;02;00\tx", CueLineKind::Cue, u"x"},
        {u"00;00;01;00 00;00;02;00 ", CueLineKind::Cue, u""},
        {u"00;00;01;00 00;00;02;00  ", CueLineKind::Cue, u" "},
        {u"00;00;01;00\t00;00;02;00\t", CueLineKind::Continuation, u""},
        {u"00;00;01;00 00;00;02;00 \t ", CueLineKind::Continuation, u""},
    };
    for (const auto& c : cases) {
        std::u16string timing;
        std::u16string_view text;
        CCueTimes times;
        // This overload returns the kind and leaves the timing line and the text in
        // out-parameters, the text as a view.
        EXPECT_EQ(TranslateCueLine(c.part, true, CFrameRate(), timing, text, times), c.kind)
            << Utf16ForDisplay(c.part);
        if (c.kind == CueLineKind::Cue) {
            EXPECT_EQ(Utf16ForDisplay(std::u16string(text)), Utf16ForDisplay(c.text))
                << Utf16ForDisplay(c.part);
        }
    }
}

// Each length is tried with and without a trailing CR; the CR goes and the whole text arrives in
// the block, with no cut at any of these lengths.
TEST(TranslateCueLine, LongLinesAreTranslatedInFull) {
    const std::u16string prefix = u"00;00;01;00 00;00;02;00 ";
    for (size_t length : {259u, 260u, 5000u}) {
        std::u16string text(length - prefix.size(), u'a');
        for (const std::u16string& tail : {std::u16string(), std::u16string(u"\r")}) {
            CueLineKind kind;
            std::u16string block = Translate(prefix + text + tail, kind);
            EXPECT_EQ(kind, CueLineKind::Cue);
            EXPECT_EQ(block, u"00:00:01.000 --> 00:00:02.000\n" + text + u"\n\n") << "length " << length;
        }
    }
}

TEST(TranslateCueLine, CarriageReturnsAndNulsAreDeletedEverywhere) {
    // ContinuationText keeps leading spaces but removes every CR and NUL wherever they stand, and
    // escapes the arrow as cue text does.
    EXPECT_EQ(ContinuationText(CString(u"  more\r text\0\r"s)).Str(), u"  more text");
    EXPECT_EQ(ContinuationText(CString(u"so -->")).Str(), u"so --&gt;");
    CueLineKind kind;
    EXPECT_EQ(Translate(u"\0"s, kind), u"");
    EXPECT_EQ(kind, CueLineKind::Blank);
    // NULs are removed before the fields are read, so a line broken by NULs still parses, and its
    // single-digit fields stay unpadded in the timing line.
    EXPECT_EQ(Translate(u"\0"
                        u"1\0 \0"
                        u"0;0;0;0 0;0;1;0 x\0"s,
                        kind),
              u"0:0:0.000 --> 0:0:1.000\nx\n\n");
}

// Colon notation counts 40 ms a frame: 05 gives .200, 24 gives .960, and 25 or more is held at
// .999. Each field is padded to at least two digits, and longer fields stay as written. A line
// that mixes colon and semicolon notation in its two times is not a cue.
TEST(TranslateCueLine, ColonTimesAreAPalListAt25FramesASecond) {
    const struct {
        std::u16string line;
        std::u16string block; // empty: not a cue line, text for the cue before it
    } cases[] = {
        {u"0001 00:00:01:05 00:00:03:10 Hello", u"00:00:01.200 --> 00:00:03.400\nHello\n\n"},
        {u"00:00:01:05 00:00:03:10 Hello", u"00:00:01.200 --> 00:00:03.400\nHello\n\n"},
        {u"0:0:12:3 0:1:2:24 one digit", u"00:00:12.120 --> 00:01:02.960\none digit\n\n"},
        {u"1 00:00:01:00 00:00:02:00 frame 0", u"00:00:01.000 --> 00:00:02.000\nframe 0\n\n"},
        {u"1 00:00:01:24 00:00:02:25 frames 24 and 25",
         u"00:00:01.960 --> 00:00:02.999\nframes 24 and 25\n\n"},
        {u"1 00:00:01:99 00:00:02:99 frame 99", u"00:00:01.999 --> 00:00:02.999\nframe 99\n\n"},
        {u"100:123:5:1 100:123:6:1 long fields stay",
         u"100:123:05.040 --> 100:123:06.040\nlong fields stay\n\n"},
        {u"\uFEFF00:00:01:05 00:00:03:10 x", u"00:00:01.200 --> 00:00:03.400\nx\n\n"},
        // Two colon times first: no leading token, the third time is text.
        {u"00:00:01:05 00:00:03:10 00:00:04:00", u"00:00:01.200 --> 00:00:03.400\n00:00:04:00\n\n"},
        // A colon time as leading token in front of semicolon times is dropped, as any leading token.
        {u"00:00:09:00 00;00;01;00 00;00;02;00 x", u"00:00:01.000 --> 00:00:02.000\nx\n\n"},
        {u"1 00:00:01:05 00;00;03;10 mixed", u""},
        {u"1 00;00;01;05 00:00:03:10 mixed", u""},
        {u"00:00:01:05 00;00;03;10 mixed", u""},
        {u"Note at 00:00:01:05 the door opens", u""},
        {u"1 00:00:01 00:00:02:00 three fields", u""},
        {u"1 00:00:01:05:07 00:00:02:00 five fields", u""},
        {u"1 00:00:01:0x 00:00:02:00 not digits", u""},
        {u"1 00::01:05 00:00:02:00 empty field", u""},
        {u"1 00:00:01:05 00:00:02:00:", u""},
    };
    for (const auto& c : cases) {
        CueLineKind kind;
        EXPECT_EQ(Utf16ForDisplay(Translate(c.line, kind)), Utf16ForDisplay(c.block))
            << Utf16ForDisplay(c.line);
        EXPECT_EQ(kind, c.block.empty() ? CueLineKind::Continuation : CueLineKind::Cue)
            << Utf16ForDisplay(c.line);
    }
}

// A set rate replaces the fixed tables for both notations: the milliseconds are frame × 1000 /
// rate, rounded and held at 999. At 23.976, frame 12 gives 500.5, written .501. At 50, frame 75
// gives 1500, held at .999, and frame -4 gives .000. A line still may not mix notations.
TEST(TranslateCueLine, AFrameRateCountsFramesOfBothNotations) {
    const struct {
        double dRate;
        const char16_t* line;
        const char16_t* times;
    } cases[] = {
        {29.97, u"00;00;01;01 00;00;01;29 x", u"00:00:01.033 --> 00:00:01.968"}, // 33.37 and 967.6 rounded
        {29.97, u"00;00;01;15 00;00;01;16 x", u"00:00:01.501 --> 00:00:01.534"},
        {23.976, u"00:00:01:01 00:00:01:23 x", u"00:00:01.042 --> 00:00:01.959"},
        {23.976, u"00;00;01;12 00;00;01;22 x", u"00:00:01.501 --> 00:00:01.918"},
        {25, u"00;00;01;05 00;00;01;24 x", u"00:00:01.200 --> 00:00:01.960"},
        {30, u"00;00;01;03 00:00:01:29 x", u""},                              // still one notation a line
        {30, u"00;00;01;03 00;00;01;29 x", u"00:00:01.100 --> 00:00:01.967"}, // not the 33 ms table
        {50, u"00;00;01;-4 00;00;01;75 x", u"00:00:01.000 --> 00:00:01.999"},
        {59.94, u"00:00:01:59 00:00:01:60 x", u"00:00:01.984 --> 00:00:01.999"},
    };
    for (const auto& c : cases) {
        CFrameRate rate;
        rate.dPerSecond = c.dRate;
        CueLineKind kind;
        std::u16string block = TranslateCueLine(CString(c.line), kind, rate).Str();
        // The timing line is the block up to its first newline; a line that is not a cue gives an
        // empty block, and so empty times.
        std::u16string times =
            block.substr(0, block.find(u'\n') == std::u16string::npos ? 0 : block.find(u'\n'));
        EXPECT_EQ(Utf16ForDisplay(times), Utf16ForDisplay(c.times))
            << c.dRate << " " << Utf16ForDisplay(c.line);
    }
}

// Under a reading that computes times, the timing line is written from milliseconds; a time whose
// fields are not numbers cannot be computed, and the cue is written as its fields stand.
TEST(TranslateCueLine, AComputingReadingWritesTheTimesItComputes) {
    // The Smpte reading pads every field and gives other milliseconds than the plain table, as
    // 1;2;3;4 shows against the .132 it gives unread. Under Clock with an offset of -1 s, a start
    // of 0.495 s and an end of 1.000 s both fall to zero, so the cue is left out. An end of 1.033
    // s keeps 0.033 s, so only the start is moved up to zero. An offset of +1 h adds to both
    // times.
    const struct {
        TimecodeKind kind;
        const char16_t* offset;
        const char16_t* line;
        const char16_t* times;
        bool bLeftOut, bStartMoved;
    } cases[] = {
        {TimecodeKind::Smpte, u"", u"1 00;01;00;02 00;10;00;00 x", u"00:01:00.060 --> 00:09:59.999", false,
         false},
        {TimecodeKind::Smpte, u"", u"00:00:01:05 00:00:01:10 x", u"00:00:01.200 --> 00:00:01.400", false,
         false},
        {TimecodeKind::Smpte, u"", u"1;2;3;4 1;2;5;6 x", u"01:02:03.119 --> 01:02:05.188", false, false},
        {TimecodeKind::Smpte, u"", u"aa;00;01;00 00;00;02;00 x", u"aa:00:01.000 --> 00:00:02.000", false,
         false},
        {TimecodeKind::Clock, u"-00:00:01.000", u"00;00;00;15 00;00;01;00 x",
         u"00:00:00.000 --> 00:00:00.000", true, false},
        {TimecodeKind::Clock, u"-00:00:01.000", u"00;00;00;15 00;00;01;01 x",
         u"00:00:00.000 --> 00:00:00.033", false, true},
        {TimecodeKind::Clock, u"+01:00:00.000", u"00;00;00;15 00;00;01;01 x",
         u"01:00:00.495 --> 01:00:01.033", false, false},
    };
    for (const auto& c : cases) {
        CTimeOffset offset;
        ASSERT_TRUE(ParseTimeOffset(c.offset, offset));
        CTimeReading reading;
        ASSERT_EQ(MakeTimeReading(c.kind, CFrameRate(), offset, reading), u"");
        std::u16string timing;
        std::u16string_view text;
        CCueTimes times;
        ASSERT_EQ(TranslateCueLine(c.line, false, reading, timing, text, times), CueLineKind::Cue)
            << Utf16ForDisplay(c.line);
        EXPECT_EQ(Utf16ForDisplay(timing), Utf16ForDisplay(c.times)) << Utf16ForDisplay(c.line);
        // The flags are tested only together with start.bComputed, so for a start written from its
        // fields as they stand both expectations must be false.
        EXPECT_EQ(times.start.bComputed && times.bLeftOut, c.bLeftOut) << Utf16ForDisplay(c.line);
        EXPECT_EQ(times.start.bComputed && times.bStartMoved, c.bStartMoved) << Utf16ForDisplay(c.line);
    }
}

// The escaper holds dashes at the end of a piece until the next piece shows whether a > follows,
// so -, - and > across three pieces still become --&gt;. An empty piece keeps the held dashes, and
// Finish writes any dashes still held.
TEST(CCueTextEscaper, AnArrowCutBetweenPiecesIsStillFound) {
    const struct {
        std::vector<std::u16string> pieces;
        std::u16string written;
    } cases[] = {
        {{u"a-", u"->b"}, u"a--&gt;b"},
        {{u"--", u">"}, u"--&gt;"},
        {{u"-", u"-", u">", u"-"}, u"--&gt;-"},
        {{u"---", u"->"}, u"----&gt;"},
        {{u"--", u"", u"x>"}, u"--x>"},
        {{u"a--"}, u"a--"}, // dashes at the end of the line are written at its end
    };
    for (const auto& c : cases) {
        CCueTextEscaper escaper;
        std::u16string out;
        for (const std::u16string& piece : c.pieces)
            escaper.Append(out, piece);
        escaper.Finish(out);
        EXPECT_EQ(Utf16ForDisplay(out), Utf16ForDisplay(c.written)) << Utf16ForDisplay(c.pieces[0]);
    }
}

} // namespace
