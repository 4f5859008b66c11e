/*
 * Tests the guideline checks on written cues, the code-point measure of cue text, and the parsing
 * of limit options. Cue and After build a CWrittenCue by hand. Problems runs CheckGuidelines at a
 * frame rate and turns each problem into "option: sentence", so a test compares one ordered list
 * of strings. The tests cover each default limit just at and just past its edge, the gap counted
 * in frames at a list's rate, house limits set through SetGuidelineLimit, products too large for
 * 64 bits, the line and character counts of CCueTextMeasure, and which limit values are refused.
 */
#include "convert/guidelines.h"
#include "convert/timecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Casts each UTF-16 unit to one char, so only ASCII comes out as written; every message and name
// compared here is ASCII.
std::string Narrow(const CString& strText) {
    std::string text;
    for (char16_t c : strText.Str())
        text += static_cast<char>(c);
    return text;
}

// The problems of one cue, each as "option: sentence".
std::vector<std::string> Problems(const CWrittenCue& cue, const CFrameFraction& rate = {25, 1},
                                  const CGuidelines& guidelines = CGuidelines()) {
    // CheckGuidelines appends problems in its own order, and EXPECT_EQ on vectors compares that
    // order too: for example max-chars comes before max-cps, and max-cps before min-duration.
    std::vector<CGuidelineProblem> problems;
    CheckGuidelines(guidelines, cue, rate, problems);
    std::vector<std::string> out;
    for (const CGuidelineProblem& problem : problems)
        out.push_back(std::string(GuidelineOptionName(problem.limit)) + ": " + Narrow(problem.strWhat));
    return out;
}

// A timed cue of one line, shown from 10 s for nDurationMs.
CWrittenCue Cue(unsigned long long nDurationMs, uint64_t nCharacters) {
    // bTimed is set so that the time-based checks run. nCharacters equals nLongestLine on a single
    // line, so Cue(2000, 34) is 34 characters over 2 s, exactly 17 a second.
    CWrittenCue cue;
    cue.bTimed = true;
    cue.nStartMs = 10000;
    cue.nEndMs = 10000 + nDurationMs;
    cue.nCharacters = cue.nLongestLine = nCharacters;
    cue.nLines = 1;
    return cue;
}

// A cue of 2 s and 20 characters that starts nGapMs after a cue that ended at 10 s (negative: before).
CWrittenCue After(long long nGapMs) {
    // The cue above runs from 8 s to 10 s. For example, After(-100) starts at 9.9 s and ends at
    // 11.9 s, inside that cue, while After(-3000) starts at 7 s, before that cue starts.
    CWrittenCue cue = Cue(2000, 20);
    cue.nStartMs = static_cast<unsigned long long>(10000 + nGapMs);
    cue.nEndMs = cue.nStartMs + 2000;
    cue.bHasPrevious = true;
    cue.nPreviousStartMs = 8000;
    cue.nPreviousEndMs = 10000;
    return cue;
}

using Expected = std::vector<std::string>;

TEST(Guidelines, EachDefaultLimitAtAndJustPastItsEdge) {
    struct Case {
        const char* pszWhat;
        CWrittenCue cue;
        Expected expected;
    };
    // 30 characters over 3 s are 10 a second and no line passes 42, so only max-lines can fire;
    // twoLines is that same cue on two lines.
    CWrittenCue threeLines = Cue(3000, 30);
    threeLines.nLines = 3;
    CWrittenCue twoLines = threeLines;
    twoLines.nLines = 2;
    // 43 and 42 characters over 4 s are under 11 a second, so only the line length decides.
    CWrittenCue longLine = Cue(4000, 43);
    CWrittenCue fullLine = Cue(4000, 42);
    CWrittenCue fast = Cue(2050, 48); // two lines of 24
    fast.nLines = 2;
    fast.nLongestLine = 24;
    const Case cases[] = {
        {"34 characters over 2 s: exactly 17 a second", Cue(2000, 34), {}},
        {"35 over 2 s", Cue(2000, 35), {"max-cps: 17.5 characters a second (at most 17)"}},
        // 17.0085 a second: over, and shown rounded up so that it never reads as 17.0.
        {"34 over 1.999 s", Cue(1999, 34), {"max-cps: 17.1 characters a second (at most 17)"}},
        {"a fast cue", fast, {"max-cps: 23.5 characters a second (at most 17)"}},
        {"42 on a line", fullLine, {}},
        {"43 on a line", longLine, {"max-chars: a line of 43 characters (at most 42)"}},
        {"two lines", twoLines, {}},
        {"three lines", threeLines, {"max-lines: 3 lines (at most 2)"}},
        {"shown 0.833 s", Cue(833, 10), {}},
        {"shown 0.832 s", Cue(832, 10), {"min-duration: shown for 0.832 s (at least 0.833 s)"}},
        {"shown 7 s", Cue(7000, 10), {}},
        {"shown 7.001 s", Cue(7001, 10), {"max-duration: shown for 7.001 s (at most 7 s)"}},
        {"too short and too fast at once",
         Cue(500, 20),
         {"max-cps: 40.0 characters a second (at most 17)",
          "min-duration: shown for 0.500 s (at least 0.833 s)"}},
    };
    // Every case uses the default limits and 25 frames a second; pszWhat names the case that
    // fails.
    for (const Case& c : cases)
        EXPECT_EQ(Problems(c.cue), c.expected) << c.pszWhat;
}

TEST(Guidelines, TimesAreCheckedOnlyOnACueThatRunsForward) {
    // With bTimed off, only the character and line checks apply: 50 characters give max-chars and
    // no rate or length.
    CWrittenCue untimed = Cue(0, 50);
    untimed.bTimed = false;
    EXPECT_EQ(Problems(untimed), Expected{"max-chars: a line of 50 characters (at most 42)"});
    // Ends before it starts, which is warned about on its own: no division by its length.
    CWrittenCue backwards = Cue(0, 30);
    // nEndMs is 9000, one second before the start.
    backwards.nEndMs = backwards.nStartMs - 1000;
    EXPECT_EQ(Problems(backwards), Expected{});
    // A zero-length cue does not run forward either, so even min-duration stays quiet.
    EXPECT_EQ(Problems(Cue(0, 30)), Expected{});
}

TEST(Guidelines, GapCountsFramesAtTheListsRate) {
    struct Case {
        const char* pszWhat;
        CFrameFraction rate;
        long long nGapMs;
        Expected expected;
    };
    // 30000/1001 is about 29.97 frames a second, so one frame is about 33.37 ms.
    const CFrameFraction ntsc{30000, 1001};
    const Case cases[] = {
        {"25: two frames are 80 ms", {25, 1}, 80, {}},
        {"25: 79 ms", {25, 1}, 79, {"min-gap: 1 frame after the cue above it (at least 2)"}},
        {"25: one frame", {25, 1}, 40, {"min-gap: 1 frame after the cue above it (at least 2)"}},
        {"25: cues that touch", {25, 1}, 0, {"min-gap: 0 frames after the cue above it (at least 2)"}},
        // Two frames are 66.73 ms, written 66 or 67 ms after rounding each time to the millisecond.
        {"29.97: two frames written as 66 ms", ntsc, 66, {}},
        {"29.97: 65 ms", ntsc, 65, {"min-gap: 1 frame after the cue above it (at least 2)"}},
        {"29.97: one frame written as 33 ms",
         ntsc,
         33,
         {"min-gap: 1 frame after the cue above it (at least 2)"}},
        {"29.97: 32 ms", ntsc, 32, {"min-gap: 0 frames after the cue above it (at least 2)"}},
        // Lists timed at 33 ms a frame: two of their frames are 66 ms.
        {"30: 66 ms", {30, 1}, 66, {}},
        {"a long gap", {25, 1}, 5000, {}},
        {"an overlap",
         {25, 1},
         -100,
         {"min-gap: the cue starts 0.100 s before the cue above it ends (at least 2 frames between cues)"}},
    };
    // Each case is a 2 s cue whose gap is measured after a cue that ended at 10 s, at the case's
    // rate.
    for (const Case& c : cases)
        EXPECT_EQ(Problems(After(c.nGapMs), c.rate), c.expected) << c.pszWhat;

    // A cue that starts before the one above is out of order, which is warned about on its own.
    CWrittenCue early = After(-3000);
    // It starts at 7 s, before the cue above starts at 8 s, so no gap or overlap is reported.
    EXPECT_EQ(Problems(early), Expected{});
    CWrittenCue first = After(0);
    // Without a cue above, there is no gap to count.
    first.bHasPrevious = false;
    EXPECT_EQ(Problems(first), Expected{});

    CGuidelines touching;
    std::string error;
    // With min-gap 0, touching cues pass, but an overlap of even 1 ms is still reported.
    ASSERT_TRUE(SetGuidelineLimit(touching, u"min-gap", u"0", error));
    EXPECT_EQ(Problems(After(0), {25, 1}, touching), Expected{});
    EXPECT_EQ(
        Problems(After(-1), {25, 1}, touching),
        Expected{
            "min-gap: the cue starts 0.001 s before the cue above it ends (at least 0 frames between cues)"});
}

TEST(Guidelines, HouseLimitsAreExactToo) {
    CGuidelines house;
    std::string error;
    ASSERT_TRUE(SetGuidelineLimit(house, u"max-cps", u"15.5", error));
    ASSERT_TRUE(SetGuidelineLimit(house, u"min-duration", u"1", error));
    ASSERT_TRUE(SetGuidelineLimit(house, u"max-duration", u"6.5", error));
    ASSERT_TRUE(SetGuidelineLimit(house, u"max-chars", u"37", error));
    // 31 over 2 s is 15.5 a second, exactly the limit. 32 gives 16.0, which is over it. The
    // messages show each limit as it was set, for example "1 s" and "6.5 s".
    EXPECT_EQ(Problems(Cue(2000, 31), {25, 1}, house), Expected{});
    EXPECT_EQ(Problems(Cue(2000, 32), {25, 1}, house),
              Expected{"max-cps: 16.0 characters a second (at most 15.5)"});
    EXPECT_EQ(Problems(Cue(999, 5), {25, 1}, house),
              Expected{"min-duration: shown for 0.999 s (at least 1 s)"});
    EXPECT_EQ(Problems(Cue(6500, 5), {25, 1}, house), Expected{});
    EXPECT_EQ(Problems(Cue(6501, 5), {25, 1}, house),
              Expected{"max-duration: shown for 6.501 s (at most 6.5 s)"});
    // 38 characters over 3 s are about 12.7 a second, under 15.5, so only max-chars fires.
    EXPECT_EQ(Problems(Cue(3000, 38), {25, 1}, house),
              Expected{"max-chars: a line of 38 characters (at most 37)"});
}

TEST(Guidelines, ManyCharactersDoNotOverflow) {
    // A cue of a huge run-on line over a long time: the products pass 64 bits.
    CWrittenCue cue = Cue(0, 0);
    cue.nStartMs = 0;
    // 4e18 characters times 1000 ms exceeds 2^64 (about 1.8e19). Over 3.6e14 s the rate is 11111.1
    // a second, shown rounded up as 11111.2. The third problem is not compared here.
    cue.nEndMs = 360000000000000000ull; // 100 million hours
    cue.nCharacters = cue.nLongestLine = 4000000000000000000ull;
    cue.nLines = 1;
    auto problems = Problems(cue);
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0], "max-chars: a line of 4000000000000000000 characters (at most 42)");
    EXPECT_EQ(problems[1], "max-cps: 11111.2 characters a second (at most 17)");
}

TEST(CueTextMeasure, CountsCodePointsPerLineNotLineBreaks) {
    CCueTextMeasure measure;
    measure.StartLine();
    // The line is 7 plus 5 code points, spaces included, so it is 12 long. With the 7 of "  two  "
    // the total is 19 characters over 2 lines, the lines being counted by StartLine.
    measure.Add(u"Hello, ");
    measure.Add(u"world"); // a line that came in two parts
    measure.StartLine();
    measure.Add(u"  two  ");
    EXPECT_EQ(measure.Lines(), 2u);
    EXPECT_EQ(measure.Characters(), 19u);
    EXPECT_EQ(measure.LongestLine(), 12u);

    // A character outside the first plane is one, also where its pair of units is cut between parts;
    // a lone surrogate (written as U+FFFD) is one too.
    measure.Clear();
    measure.StartLine();
    measure.Add(u"a\xD83D");
    // "a" is 1, the pair split across the two Add calls is 1, "b" is 1 and the lone low surrogate
    // is 1, which makes 4.
    measure.Add(u"\xDE00"
                u"b\xDE00");
    EXPECT_EQ(measure.Characters(), 4u);
    EXPECT_EQ(measure.Lines(), 1u);
    // A high surrogate that ends a line does not join the next line's first unit.
    measure.Clear();
    measure.StartLine();
    measure.Add(u"\xD83D");
    measure.StartLine();
    measure.Add(u"\xDE00");
    EXPECT_EQ(measure.Characters(), 2u);
    EXPECT_EQ(measure.LongestLine(), 1u);
}

TEST(GuidelineLimits, ParsedExactlyAndBadValuesRefused) {
    struct Case {
        const char16_t* pszName;
        const char16_t* pszValue;
        bool bOk;
        std::string shown; // the limit as FormatDecimal or the number shows it
    };
    // The table shows several rules. Leading zeros and trailing fraction zeros are dropped when a
    // value is shown. Decimals take at most three places: 17.0001 and 0.8333 are refused. 1234567
    // is refused while 000999999 is taken. Zero is refused except for min-duration and min-gap.
    // Counts refuse a fraction or a trailing dot, and max-gap is not an option.
    const Case cases[] = {
        {u"max-cps", u"17", true, "17"},
        {u"max-cps", u"15.5", true, "15.5"},
        {u"max-cps", u"017.50", true, "17.5"},
        {u"max-cps", u".5", true, "0.5"},
        {u"max-cps", u"0", false, ""},
        {u"max-cps", u"0.000", false, ""},
        {u"max-cps", u"", false, ""},
        {u"max-cps", u".", false, ""},
        {u"max-cps", u"1.2.3", false, ""},
        {u"max-cps", u"-17", false, ""},
        {u"max-cps", u" 17", false, ""},
        {u"max-cps", u"17cps", false, ""},
        {u"max-cps", u"17.0001", false, ""},
        {u"max-cps", u"1234567", false, ""},
        {u"max-cps", u"000999999", true, "999999"},
        {u"max-cps", u"\xFF11\xFF17", false, ""}, // fullwidth digits
        {u"max-chars", u"42", true, "42"},
        {u"max-chars", u"0", false, ""},
        {u"max-chars", u"4.2", false, ""},
        {u"max-chars", u"42.", false, ""},
        {u"max-lines", u"1", true, "1"},
        {u"max-lines", u"0", false, ""},
        {u"min-duration", u"0", true, "0"},
        {u"min-duration", u"0.833", true, "0.833"},
        {u"min-duration", u"1.5", true, "1.5"},
        {u"min-duration", u"0.8333", false, ""},
        {u"max-duration", u"7", true, "7"},
        {u"max-duration", u"0", false, ""},
        {u"min-gap", u"0", true, "0"},
        {u"min-gap", u"2", true, "2"},
        {u"min-gap", u"1.5", false, ""},
        {u"min-gap", u"-2", false, ""},
        {u"max-gap", u"2", false, ""},
    };
    for (const Case& c : cases) {
        CGuidelines guidelines;
        std::string error;
        std::string what = Narrow(CString(c.pszName)) + " " + Narrow(CString(c.pszValue));
        EXPECT_EQ(SetGuidelineLimit(guidelines, c.pszName, c.pszValue, error), c.bOk) << what;
        // Each case starts from a fresh CGuidelines, so bOn is true exactly when the set succeeded
        // and error is filled exactly when it failed.
        EXPECT_EQ(guidelines.bOn, c.bOk) << what;
        EXPECT_EQ(error.empty(), c.bOk) << what;
        if (!c.bOk)
            continue;
        std::u16string_view name = c.pszName;
        // The last branch is min-gap, the only other name that succeeds in the table; the decimal
        // limits go through FormatDecimal.
        std::string shown = name == u"max-cps"        ? FormatDecimal(guidelines.maxCps)
                            : name == u"min-duration" ? FormatDecimal(guidelines.minDuration)
                            : name == u"max-duration" ? FormatDecimal(guidelines.maxDuration)
                            : name == u"max-chars"    ? std::to_string(guidelines.nMaxChars)
                            : name == u"max-lines"    ? std::to_string(guidelines.nMaxLines)
                                                      : std::to_string(guidelines.nMinGap);
        EXPECT_EQ(shown, c.shown) << what;
    }
    // Names match exactly, with no prefix and no extra letters.
    EXPECT_TRUE(IsGuidelineOption(u"max-cps"));
    EXPECT_FALSE(IsGuidelineOption(u"max-cp"));
    EXPECT_FALSE(IsGuidelineOption(u"max-cpss"));
}

TEST(GuidelineLimits, ALongestTimeBelowTheShortestIsRefused) {
    CGuidelines guidelines;
    std::string error;
    // The defaults are consistent. Equal minimum and maximum lengths still leave one allowed
    // length, and a maximum below the minimum is refused with both options in the message.
    EXPECT_TRUE(CheckGuidelineLimits(guidelines, error));
    ASSERT_TRUE(SetGuidelineLimit(guidelines, u"max-duration", u"0.833", error));
    EXPECT_TRUE(CheckGuidelineLimits(guidelines, error)) << "equal limits leave one length";
    ASSERT_TRUE(SetGuidelineLimit(guidelines, u"max-duration", u"0.5", error));
    EXPECT_FALSE(CheckGuidelineLimits(guidelines, error));
    EXPECT_EQ(error, "--max-duration 0.5 is below --min-duration 0.833: no cue could meet both");
}

TEST(GuidelineLimits, GapRateOfAList) {
    struct Case {
        const char16_t* pszRate; // empty: none given
        TimecodeKind kind;
        bool bColon;
        uint64_t nFrames, nPerSeconds;
    };
    // With no rate given, the gap rate depends on kind and bColon: Clock gives 30 or 25, and Smpte
    // gives 30000/1001 or 25. Any given rate is used as parsed, whatever the kind and bColon.
    const Case cases[] = {
        {u"", TimecodeKind::Clock, false, 30, 1},
        {u"", TimecodeKind::Clock, true, 25, 1},
        {u"", TimecodeKind::Smpte, false, 30000, 1001},
        {u"", TimecodeKind::Smpte, true, 25, 1},
        {u"25", TimecodeKind::Clock, false, 25, 1},
        {u"29.97", TimecodeKind::Clock, false, 30000, 1001},
        {u"23.976", TimecodeKind::Smpte, true, 24000, 1001},
        {u"59.94", TimecodeKind::Clock, false, 60000, 1001},
        {u"12.5", TimecodeKind::Clock, false, 25, 2},
        {u"0.5", TimecodeKind::Clock, false, 1, 2},
        {u"5000", TimecodeKind::Clock, false, 5000, 1},
    };
    for (const Case& c : cases) {
        CTimeReading reading;
        // An empty pszRate leaves reading.rate as it was default-constructed.
        if (*c.pszRate) {
            ASSERT_TRUE(ParseFrameRate(c.pszRate, reading.rate));
        }
        reading.kind = c.kind;
        CFrameFraction fraction = GapFrameRate(reading, c.bColon);
        // Fractions are compared by cross-multiplying, so the same rate in other terms (25/2 or
        // 50/4 for 12.5) still passes.
        EXPECT_EQ(fraction.nFrames * c.nPerSeconds, c.nFrames * fraction.nPerSeconds)
            << Narrow(CString(c.pszRate)) << " " << c.bColon;
    }
}

} // namespace
