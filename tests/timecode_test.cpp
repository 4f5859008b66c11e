/*
 * Tests the timecode arithmetic: turning labels into milliseconds under the clock and SMPTE
 * readings, parsing frame rates and reading names, parsing offsets and applying them through
 * CTimeReading, and writing milliseconds as text. Helpers build a CFrameRate from text, split a
 * fixed-width label into a CTimecode and render milliseconds through AppendMilliseconds, so most
 * cases compare written text. The tables pin the rounding of half milliseconds, the skipping of
 * drop-frame labels at 29.97 and 59.94, and the defaults used when no rate is given.
 */
#include "convert/timecode.h"

#include "tests/test_support.h"

#include <string>

using testing_support::Utf16ForDisplay;

namespace {

// Empty text leaves a default CFrameRate, meaning no rate; other text must parse or the case fails
// without stopping.
CFrameRate Rate(const char16_t* text) {
    CFrameRate rate;
    if (*text && !ParseFrameRate(std::u16string_view(text), rate))
        ADD_FAILURE() << "not a rate: " << Utf16ForDisplay(text);
    return rate;
}

// "HH;MM;SS;FF" or "HH:MM:SS:FF" as numbers.
CTimecode Label(const std::u16string& text) {
    // Fields are taken by position, not by separator: digits 0-1, 3-4, 6-7 and everything from 9
    // on, so the frame may be negative or longer than two digits, as in "00;00;01;-4".
    CTimecode t;
    t.nHours = std::stoull(std::string(text.begin(), text.begin() + 2));
    t.nMinutes = std::stoull(std::string(text.begin() + 3, text.begin() + 5));
    t.nSeconds = std::stoull(std::string(text.begin() + 6, text.begin() + 8));
    t.nFrame = std::stoll(std::string(text.begin() + 9, text.end()));
    // Only the separator before the frame decides the notation.
    t.bSemicolon = text[8] == u';';
    return t;
}

std::u16string Written(long long nMs) {
    std::u16string text;
    AppendMilliseconds(text, static_cast<unsigned long long>(nMs));
    return text;
}

TEST(TimecodeMilliseconds, EachReadingAndRate) {
    // SMPTE worked through: at 29.97 drop-frame, 01;00;00;00 is 108000 labels less 2 for each of
    // the 54 minutes not divisible by ten, 107892 frames, times 1001/30000 s = 3599.9964 s,
    // written 00:59:59.996. Non-drop 01:00:00:00 at 23.976 is 86400 frames times 1001/24000 s =
    // 3603.6 s; at 23.98 it is 86400 times 50/1199 = 3603.0025 s.
    const struct {
        // Clock worked through: 00;00;01;05 is 1000 + 5 times 33 = 1165 ms, 01:00:00:24 adds 24
        // times 40 = 960, and with a rate a frame is 1000/rate, so 12 frames at 23.976 are 500.5
        // ms, written 501. A negative frame adds nothing.
        TimecodeKind kind;
        const char16_t* rate; // as --frame-rate takes it; empty for none
        const char16_t* label;
        const char16_t* written;
        // A drop-frame label that names no frame still gets a time: 00;01;00;00 at 29.97 reads as
        // 59.993 s, before the 60.027 s of 00;00;59;29.
        bool bSkipped;
    } cases[] = {
        // The clock reading: fields as they are, frames at 33 ms (;), 40 ms (:) or 1000/RATE.
        {TimecodeKind::Clock, u"", u"00;00;01;05", u"00:00:01.165", false},
        {TimecodeKind::Clock, u"", u"00;00;59;29", u"00:00:59.957", false},
        {TimecodeKind::Clock, u"", u"01:00:00:24", u"01:00:00.960", false},
        {TimecodeKind::Clock, u"", u"00;01;00;00", u"00:01:00.000", false}, // no drop-frame here
        {TimecodeKind::Clock, u"23.976", u"01:00:00:12", u"01:00:00.501", false},
        {TimecodeKind::Clock, u"", u"00;00;01;-4", u"00:00:01.000", false},
        // 23.976: 24 labels a second, 24000/1001 frames a second.
        {TimecodeKind::Smpte, u"23.976", u"01:00:00:00", u"01:00:03.600", false},
        {TimecodeKind::Smpte, u"23.976", u"00:59:59:23", u"01:00:03.558", false},
        {TimecodeKind::Smpte, u"23.976", u"00:00:00:12", u"00:00:00.501", false}, // 500.5: halves up
        {TimecodeKind::Smpte, u"23.976", u"00;01;00;00", u"00:01:00.060", false}, // ";" drops nothing at 24
        // 29.97 drop-frame: two labels skipped each minute but every tenth.
        {TimecodeKind::Smpte, u"29.97", u"00;00;59;29", u"00:01:00.027", false},
        {TimecodeKind::Smpte, u"29.97", u"00;01;00;02", u"00:01:00.060", false}, // the frame after
        {TimecodeKind::Smpte, u"29.97", u"00;01;00;00", u"00:00:59.993", true},
        {TimecodeKind::Smpte, u"29.97", u"00;01;00;01", u"00:01:00.027", true},
        {TimecodeKind::Smpte, u"29.97", u"00;09;59;29", u"00:09:59.966", false},
        {TimecodeKind::Smpte, u"29.97", u"00;10;00;00", u"00:09:59.999", false}, // the tenth minute keeps 0
        {TimecodeKind::Smpte, u"29.97", u"00;11;00;02", u"00:11:00.059", false},
        {TimecodeKind::Smpte, u"29.97", u"01;00;00;00", u"00:59:59.996", false},
        {TimecodeKind::Smpte, u"29.970", u"10;00;00;00", u"09:59:59.964", false},
        // 29.97 non-drop.
        {TimecodeKind::Smpte, u"29.97", u"01:00:00:00", u"01:00:03.600", false},
        {TimecodeKind::Smpte, u"29.97", u"00:00:00:15", u"00:00:00.501", false}, // 500.5
        {TimecodeKind::Smpte, u"29.97", u"00:01:00:00", u"00:01:00.060", false},
        {TimecodeKind::Smpte, u"29.97", u"00:00:00:30", u"00:00:01.001", false}, // past the second: counted
        // 59.94 drop-frame: four labels a minute.
        {TimecodeKind::Smpte, u"59.94", u"00;01;00;04", u"00:01:00.060", false},
        {TimecodeKind::Smpte, u"59.94", u"00;01;00;03", u"00:01:00.043", true},
        {TimecodeKind::Smpte, u"59.94", u"00;10;00;00", u"00:09:59.999", false},
        {TimecodeKind::Smpte, u"59.94", u"01:00:00:00", u"01:00:03.600", false},
        {TimecodeKind::Smpte, u"47.952", u"01:00:00:00", u"01:00:03.600", false},
        {TimecodeKind::Smpte, u"119.88", u"00;01;00;00", u"00:01:00.060",
         false}, // drop-frame only at 29.97, 59.94
        // Whole rates, and rates that are no NTSC rate, exactly as written.
        {TimecodeKind::Smpte, u"25", u"10:00:00:00", u"10:00:00.000", false},
        {TimecodeKind::Smpte, u"25", u"00;00;00;24", u"00:00:00.960", false},
        {TimecodeKind::Smpte, u"30", u"00;01;00;00", u"00:01:00.000", false},
        {TimecodeKind::Smpte, u"24", u"00:00:00:01", u"00:00:00.042", false},   // 41.67
        {TimecodeKind::Smpte, u"12.5", u"00:00:01:12", u"00:00:02.000", false}, // 13 labels, 12.5 frames
        {TimecodeKind::Smpte, u"23.98", u"01:00:00:00", u"01:00:03.003", false},
        // Without a rate: 29.97 drop-frame for ";", 25 for ":".
        {TimecodeKind::Smpte, u"", u"01;00;00;00", u"00:59:59.996", false},
        {TimecodeKind::Smpte, u"", u"00;01;00;00", u"00:00:59.993", true},
        {TimecodeKind::Smpte, u"", u"01:00:00:00", u"01:00:00.000", false},
        {TimecodeKind::Smpte, u"", u"00:00:01:-4", u"00:00:01.000", false},
    };
    for (const auto& c : cases) {
        // At 12.5, 13 labels make a second, so 00:00:01:12 is 25 frames, 25/12.5 = 2 s.
        CTimeValue value = TimecodeMilliseconds(Label(c.label), c.kind, Rate(c.rate));
        EXPECT_EQ(Utf16ForDisplay(Written(value.nMs)), Utf16ForDisplay(c.written))
            << TimecodeKindName(c.kind) << " " << Utf16ForDisplay(c.rate) << " " << Utf16ForDisplay(c.label);
        // Checked apart from the time, since a skipped label still has one.
        EXPECT_EQ(value.bSkippedLabel, c.bSkipped)
            << Utf16ForDisplay(c.rate) << " " << Utf16ForDisplay(c.label);
    }
}

// Drop-frame labels count every frame once: the time grows by one frame from each label to the next.
TEST(TimecodeMilliseconds, DropFrameLabelsFollowEachOtherFrameByFrame) {
    const CFrameRate rate = Rate(u"29.97");
    // -1 marks that no frame has been timed yet.
    long long nPrevious = -1;
    CTimecode t;
    t.bSemicolon = true;
    // 21 minutes take in the tenth and twentieth minutes, which keep their labels 0 and 1.
    for (t.nMinutes = 0; t.nMinutes < 21; t.nMinutes++) {
        for (t.nSeconds = 0; t.nSeconds < 60; t.nSeconds++) {
            for (t.nFrame = 0; t.nFrame < 30; t.nFrame++) {
                CTimeValue value = TimecodeMilliseconds(t, TimecodeKind::Smpte, rate);
                // Skipped labels name no frame and fall before the previous time, so they are kept
                // out of the step check.
                if (value.bSkippedLabel)
                    continue;
                if (nPrevious >= 0) {
                    long long nStep = value.nMs - nPrevious;
                    // One frame at 29.97 is 1001/30 = 33.37 ms, so rounded times step by 33 or 34;
                    // 0 or 67 would mean a label counted twice or a frame lost.
                    ASSERT_TRUE(nStep == 33 || nStep == 34)
                        << t.nMinutes << ";" << t.nSeconds << ";" << t.nFrame;
                }
                nPrevious = value.nMs;
            }
        }
    }
}

TEST(TimecodeMilliseconds, HugeFieldsStayBounded) {
    // Every field at its maximum and 2^62 frames: each rate, from none up to 999.999999, must
    // still give a positive time.
    CTimecode t;
    t.nHours = ~0ull;
    t.nMinutes = ~0ull;
    t.nSeconds = ~0ull;
    t.nFrame = 1LL << 62;
    for (const char16_t* rate : {u"", u"1", u"1000", u"29.97", u"999.999999"}) {
        CTimeValue value = TimecodeMilliseconds(t, TimecodeKind::Smpte, Rate(rate));
        EXPECT_GT(value.nMs, 0) << Utf16ForDisplay(rate);
    }
}

TEST(ParseFrameRate, NtscRatesAreExactAndOthersAsWritten) {
    // An exact rational rate is kept when one is known: NTSC rates as N000/1001, whole rates as
    // N/1, short decimals reduced, as 25/2 and 1199/50. .5, 1001 and 25.0000001 get 0/1, and
    // CanReadTimecodeAt is false for them.
    const struct {
        const char16_t* text;
        double dRate;
        uint64_t nNumerator, nDenominator; // 0/1: no exact rate
    } cases[] = {
        {u"23.976", 23.976, 24000, 1001},
        {u"29.97", 29.97, 30000, 1001},
        {u"29.970", 29.97, 30000, 1001},
        {u"59.94", 59.94, 60000, 1001},
        {u"47.952", 47.952, 48000, 1001},
        {u"119.88", 119.88, 120000, 1001},
        {u"25", 25, 25, 1},
        {u"025.0", 25, 25, 1},
        {u"12.5", 12.5, 25, 2},
        {u"23.98", 23.98, 1199, 50},
        {u"1000", 1000, 1000, 1},
        {u"1", 1, 1, 1},
        {u".5", 0.5, 0, 1},
        {u"1001", 1001, 0, 1},
        {u"25.0000001", 25.0000001, 0, 1},
    };
    for (const auto& c : cases) {
        CFrameRate rate;
        ASSERT_TRUE(ParseFrameRate(std::u16string_view(c.text), rate)) << Utf16ForDisplay(c.text);
        EXPECT_DOUBLE_EQ(rate.dPerSecond, c.dRate) << Utf16ForDisplay(c.text);
        EXPECT_EQ(rate.nNumerator, c.nNumerator) << Utf16ForDisplay(c.text);
        EXPECT_EQ(rate.nDenominator, c.nDenominator) << Utf16ForDisplay(c.text);
        EXPECT_EQ(CanReadTimecodeAt(rate), c.nNumerator != 0) << Utf16ForDisplay(c.text);
    }
    // Zero, a sign, units, a second point, an exponent and a bare point are refused.
    for (const char16_t* bad : {u"", u"0", u"0.0", u"-25", u"25fps", u"2.5.1", u"1e3", u"."}) {
        CFrameRate rate;
        EXPECT_FALSE(ParseFrameRate(std::u16string_view(bad), rate)) << Utf16ForDisplay(bad);
    }
    EXPECT_TRUE(CanReadTimecodeAt(CFrameRate())); // none given: the list's notation says
}

TEST(ParseTimecodeKind, TakesTheTwoNames) {
    TimecodeKind kind = TimecodeKind::Clock;
    EXPECT_TRUE(ParseTimecodeKind(u"smpte", kind));
    EXPECT_EQ(kind, TimecodeKind::Smpte);
    EXPECT_TRUE(ParseTimecodeKind(u"clock", kind));
    EXPECT_EQ(kind, TimecodeKind::Clock);
    // Names match exactly: case and a trailing space count.
    for (const char16_t* bad : {u"", u"SMPTE", u"frames", u"smpte "})
        EXPECT_FALSE(ParseTimecodeKind(bad, kind)) << Utf16ForDisplay(bad);
}

TEST(TimeOffset, FormsAndTheirMilliseconds) {
    // An offset is a sign, then frames or milliseconds after a point. -10:00:00:00 at 23.976 is
    // 864000 frames times 1001/24000 s = 36036 s; with ";" and no rate, 29.97 drop-frame gives
    // 1078920 frames, 35999.964 s, and "-10:00:00;00" shows the last separator alone decides. One
    // hour digit or three are taken.
    const struct {
        const char16_t* text;
        TimecodeKind kind;
        const char16_t* rate;
        long long nMs;
    } cases[] = {
        {u"-10:00:00:00", TimecodeKind::Clock, u"", -36000000},
        {u"10:00:00:00", TimecodeKind::Clock, u"", 36000000},
        {u"+00:00:01:05", TimecodeKind::Clock, u"", 1200}, // frames of ":" at 40 ms
        {u"00;00;01;05", TimecodeKind::Clock, u"", 1165},  // of ";" at 33 ms
        {u"-10:00:00:00", TimecodeKind::Smpte, u"23.976", -36036000},
        {u"-10;00;00;00", TimecodeKind::Smpte, u"", -35999964}, // 29.97 drop-frame
        {u"-10:00:00;00", TimecodeKind::Smpte, u"29.97", -35999964},
        {u"-10:00:00:00", TimecodeKind::Smpte, u"29.97", -36036000},
        {u"-01:00:00.500", TimecodeKind::Smpte, u"23.976", -3600500},
        {u"0:00:01.5", TimecodeKind::Clock, u"", 1500},
        {u"100:00:00.000", TimecodeKind::Clock, u"", 360000000},
        {u"-00:00:00:00", TimecodeKind::Clock, u"", 0},
    };
    for (const auto& c : cases) {
        CTimeOffset offset;
        ASSERT_TRUE(ParseTimeOffset(c.text, offset)) << Utf16ForDisplay(c.text);
        EXPECT_TRUE(offset.bGiven);
        // Parsing needs no rate; SetOffset turns the offset into time using the reading's rate and
        // kind, so both are set first.
        CTimeReading reading(Rate(c.rate));
        reading.kind = c.kind;
        EXPECT_TRUE(SetOffset(offset, reading)) << Utf16ForDisplay(c.text);
        EXPECT_EQ(OffsetMilliseconds(reading), c.nMs)
            << Utf16ForDisplay(c.text) << " " << Utf16ForDisplay(c.rate);
    }
    // Two-digit minutes and seconds below 60, at most three decimals, no leading space and no
    // trailing separator are required; a refused offset leaves bGiven false.
    for (const char16_t* bad :
         {u"10:00:00", u"10:60:00:00", u"10:00:60:00", u"10:00:00:00x", u"--1:00:00:00", u"10:00:00.1234",
          u"10-00-00-00", u"10:000:00:00", u"-", u"10:00:00:", u"10:00:00.", u" 10:00:00:00", u"ten"}) {
        CTimeOffset offset;
        EXPECT_FALSE(ParseTimeOffset(bad, offset)) << Utf16ForDisplay(bad);
        EXPECT_FALSE(offset.bGiven);
    }
    CTimeOffset none;
    // Empty text is accepted and means no offset.
    EXPECT_TRUE(ParseTimeOffset(u"", none));
    EXPECT_FALSE(none.bGiven);
}

// Where the offset counts frames at the list's rate, frames are added before the time is rounded: a
// label less the same label is exactly 0, and 45 frames at 29.97 are 1501.5 ms, 1502 written.
TEST(ReadTime, AnOffsetInFramesIsAddedFrameByFrame) {
    const struct {
        const char16_t* offset;
        const char16_t* rate;
        const char16_t* label;
        long long nMs;
    } cases[] = {
        {u"-09;59;59;15", u"", u"09;59;59;15", 0},
        {u"-09;59;59;15", u"", u"10;00;01;00", 1502},
        {u"-09;59;59;15", u"", u"09;59;59;00", -500}, // -500.5: halves up here too
        {u"-10:00:00:00", u"23.976", u"10:00:00:01", 42},
        {u"-10:00:00:00", u"23.976", u"09:59:59:23", -42},
        {u"+00:00:01:00", u"23.976", u"00:00:00:00", 1001},
        {u"-00:00:00.500", u"23.976", u"00:00:00:12", 1}, // milliseconds: added to the rounded time
        {u"-00:00:01:00", u"", u"00:00:01:00", 0},        // 25 for ":", without a rate
    };
    for (const auto& c : cases) {
        CTimeOffset offset;
        ASSERT_TRUE(ParseTimeOffset(c.offset, offset));
        // Under SMPTE a frame offset and the label are counted in frames at the same rate before
        // rounding, while a millisecond offset is added after: 12 frames are 500.5, written 501,
        // less 500 gives 1.
        CTimeReading reading(Rate(c.rate));
        reading.kind = TimecodeKind::Smpte;
        ASSERT_TRUE(SetOffset(offset, reading));
        bool bSkipped;
        EXPECT_EQ(ReadTime(Label(c.label), reading, bSkipped), c.nMs)
            << Utf16ForDisplay(c.offset) << " " << Utf16ForDisplay(c.label);
    }
}

TEST(TimeOffset, AFrameNumberPastTheSecondIsRefused) {
    // A frame field must stay below one second's labels: 30 for ";" with no rate, 25 for ":", 24
    // at 23.976, 60 at 59.94, under either kind.
    const struct {
        const char16_t* text;
        const char16_t* rate;
        bool bFits;
    } cases[] = {
        {u"00;00;00;29", u"", true},       {u"00;00;00;30", u"", false},
        {u"00:00:00:24", u"", true},       {u"00:00:00:25", u"", false},
        {u"00:00:00:23", u"23.976", true}, {u"00:00:00:24", u"23.976", false},
        {u"00:00:00:59", u"59.94", true},
    };
    for (const auto& c : cases) {
        for (TimecodeKind kind : {TimecodeKind::Clock, TimecodeKind::Smpte}) {
            CTimeOffset offset;
            ASSERT_TRUE(ParseTimeOffset(c.text, offset));
            CTimeReading reading(Rate(c.rate));
            reading.kind = kind;
            EXPECT_EQ(SetOffset(offset, reading), c.bFits)
                << Utf16ForDisplay(c.text) << " " << Utf16ForDisplay(c.rate);
        }
    }
}

// Hours are padded to two digits but never cut: 360000000 ms is 100 hours.
TEST(AppendMilliseconds, HoursHaveTwoDigitsOrMore) {
    EXPECT_EQ(Utf16ForDisplay(Written(0)), Utf16ForDisplay(u"00:00:00.000"));
    EXPECT_EQ(Utf16ForDisplay(Written(3599999)), Utf16ForDisplay(u"00:59:59.999"));
    EXPECT_EQ(Utf16ForDisplay(Written(360000000)), Utf16ForDisplay(u"100:00:00.000"));
}

} // namespace
