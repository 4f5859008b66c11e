// A list converted in steps (CSteppedConversion, as the web page's worker converts a large list while
// it reads the next slice) gives what one call gives, whatever the steps, and a conversion given up
// leaves nothing behind.
#include "convert/convert_list.h"

#include "convert/text_reader.h"
#include "convert/timecode.h"
#include "platform/utf8.h"
#include "tests/convert_halves.h"
#include "tests/test_support.h"

#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using testing_support::CTempDir;
using testing_support::NamesIn;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

namespace {

std::string Utf8(const CString& s) {
    std::string out;
    AppendUtf8OfUtf16(out, s.Str());
    return out;
}

// Everything the observer hears, in order, as text.
class CRecorder : public CConvertObserver {
  public:
    CConvertSettings Settings() const override {
        CConvertSettings settings;
        settings.guidelines.bOn = true;
        return settings;
    }
    void OnWarning(const CString&, uint64_t nLine, const CString& strWhat, const CWarnedLine&) override {
        events.push_back("warning " + std::to_string(nLine) + ": " + Utf8(strWhat));
    }
    void OnConverted(const CFileReport& report) override {
        events.push_back("converted " + std::to_string(report.nCues) + " cues, " +
                         std::to_string(report.nLinesPassedOver) + " passed over, " +
                         std::to_string(report.nWarnings) + " warnings");
    }
    void OnFailure(const CString& strVerb, const CString& strPath, const CString& strReason) override {
        events.push_back("failure " + Utf8(strVerb) + " " + Utf8(strPath) + ": " + Utf8(strReason));
    }
    std::vector<std::string> events;
};

// Cues with warnings along the way (backwards, overlapping, too fast to read), a line longer than the
// reader's part, and text past the last cue's line.
std::string ListWithEverything() {
    std::string list = "Title of the list\r\n";
    for (int i = 0; i < 3000; i++) {
        list += std::to_string(i) + " 00;00;" + (i % 2 ? "05" : "02") + ";00 00;00;03;00 line " +
                std::to_string(i);
        list += i % 7 ? " \xc3\xa9t\xc3\xa9\r\n" : " caf\xe9 in 1252\r\n";
        if (i == 1500)
            list += std::string(CSubtitleReader::kPartBytes * 3, 'x') + "\r\n";
    }
    return list + "the end\r\n";
}

TEST(SteppedConversion, GivesWhatOneCallGivesWhateverTheSteps) {
    CTempDir dir;
    const std::string list = ListWithEverything();
    WriteBytes(dir.Path() / "a.txt", list);
    CRecorder whole;
    ASSERT_TRUE(ConvertFile(dir.Str("a.txt"), dir.Str("a.vtt"), &whole));
    const std::string expected = ReadBytes(dir.Path() / "a.vtt");
    ASSERT_GT(whole.events.size(), 3u);

    struct Case {
        const char* what;
        unsigned long long nFirst, nGrowth; // the bytes held at the first step, and how many more at each
    };
    const Case cases[] = {
        {"nothing held: a step a line", 0, 0},
        {"slices of 64 KiB", 64 << 10, 64 << 10},
        {"slices of 1 MiB", 1 << 20, 1 << 20},
        {"all held", std::numeric_limits<unsigned long long>::max(), 0},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir.Path() / "a.vtt");
        CRecorder recorder;
        CSteppedConversion conversion;
        ASSERT_TRUE(conversion.Start(dir.Str("a.txt"), dir.Str("a.vtt"), &recorder)) << c.what;
        unsigned long long nHeld = c.nFirst;
        size_t nSteps = 0;
        while (conversion.Step(nHeld)) {
            nSteps++;
            nHeld += c.nGrowth;
        }
        EXPECT_TRUE(conversion.Converted()) << c.what;
        EXPECT_FALSE(conversion.Step(nHeld)) << c.what << ": a finished conversion has no more steps";
        EXPECT_BYTES_EQ(expected, ReadBytes(dir.Path() / "a.vtt"));
        EXPECT_EQ(recorder.events, whole.events) << c.what;
        if (c.nGrowth == 0 && c.nFirst == 0) {
            EXPECT_GT(nSteps, 3000u) << "a step for each line";
        }
        if (c.nFirst == std::numeric_limits<unsigned long long>::max()) {
            EXPECT_EQ(nSteps, 0u) << "one step for all";
        }
    }
}

TEST(SteppedConversion, AConversionGivenUpLeavesTheOldVttAndNoTemporaryFile) {
    CTempDir dir;
    WriteBytes(dir.Path() / "a.txt", ListWithEverything());
    WriteBytes(dir.Path() / "a.vtt", "WEBVTT\n\nold\n");
    WriteBytes(dir.Path() / "b.txt", "1 00;00;01;00 00;00;02;00 b\n");
    CRecorder recorder;
    CSteppedConversion conversion;
    ASSERT_TRUE(conversion.Start(dir.Str("a.txt"), dir.Str("a.vtt"), &recorder));
    ASSERT_TRUE(conversion.Step(0));
    // Started again on another list: the first is given up.
    ASSERT_TRUE(conversion.Start(dir.Str("b.txt"), dir.Str("b.vtt"), &recorder));
    while (conversion.Step(0)) {
    }
    EXPECT_TRUE(conversion.Converted());
    // Given up by itself.
    ASSERT_TRUE(conversion.Start(dir.Str("a.txt"), dir.Str("a.vtt"), &recorder));
    ASSERT_TRUE(conversion.Step(0));
    conversion.GiveUp();
    EXPECT_FALSE(conversion.Step(0));
    EXPECT_FALSE(conversion.Converted());
    EXPECT_EQ(ReadBytes(dir.Path() / "a.vtt"), "WEBVTT\n\nold\n");
    EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"a.txt", "a.vtt", "b.txt", "b.vtt"}));
    EXPECT_EQ(recorder.events, std::vector<std::string>{"converted 1 cues, 0 passed over, 0 warnings"});
}

TEST(SteppedConversion, AListThatCannotBeOpenedFailsAtTheStart) {
    CTempDir dir;
    CRecorder recorder;
    CSteppedConversion conversion;
    EXPECT_FALSE(conversion.Start(dir.Str("missing.txt"), dir.Str("missing.vtt"), &recorder));
    EXPECT_FALSE(conversion.Step(0));
    EXPECT_FALSE(conversion.Converted());
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].rfind("failure open ", 0), 0u) << recorder.events[0];
    EXPECT_TRUE(NamesIn(dir.Path()).empty());
}

// A list converted in two halves, as the web page's two workers convert a large list (here one after
// the other, on one thread), joined where the second half's state at its join point is the first half's
// there: the same .vtt and the same reports as one conversion, wherever the list is cut; and where the states
// differ or the first half never comes to the join point, no join.
namespace halves {

struct CEvent {
    std::string kind; // "warning", "converted", "failure"
    uint64_t nLine = 0;
    std::string text;
    bool operator==(const CEvent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CEvent& e) {
    return out << e.kind << " " << e.nLine << ": " << e.text;
}

class CHalfRecorder : public CJoinRecorder {
  public:
    explicit CHalfRecorder(CConvertSettings settings) : m_settings(std::move(settings)) {}
    CConvertSettings Settings() const override { return m_settings; }
    void OnWarning(const CString&, uint64_t nLine, const CString& strWhat, const CWarnedLine&) override {
        events.push_back({"warning", nLine, Utf8(strWhat)});
    }
    void OnConverted(const CFileReport& report) override {
        nCues = report.nCues;
        nPassedOver = report.nLinesPassedOver;
        nWarnings = report.nWarnings;
        events.push_back({"converted", 0, ""});
    }
    void OnFailure(const CString& strVerb, const CString&, const CString& strReason) override {
        events.push_back({"failure", 0, Utf8(strVerb) + ": " + Utf8(strReason)});
    }

    std::vector<CEvent> events;
    uint64_t nCues = 0, nPassedOver = 0, nWarnings = 0;

  private:
    CConvertSettings m_settings;
};

struct COutcome {
    std::string vtt;
    std::vector<CEvent> events;
    uint64_t nCues = 0, nPassedOver = 0, nWarnings = 0;
};

COutcome Whole(CTempDir& dir, const CConvertSettings& settings) {
    CHalfRecorder recorder(settings);
    ConvertFile(dir.Str("list.txt"), dir.Str("whole.vtt"), &recorder);
    return {ReadBytes(dir.Path() / "whole.vtt"), recorder.events, recorder.nCues, recorder.nPassedOver,
            recorder.nWarnings};
}

// The list cut at nFromByte: the joined outcome, or nothing where the halves did not join.
std::optional<COutcome> InTwo(CTempDir& dir, const CConvertSettings& settings, unsigned long long nFromByte) {
    std::filesystem::remove(dir.Path() / "first.vtt");
    std::filesystem::remove(dir.Path() / "second.vtt");
    CHalfRecorder first(settings), second(settings);
    const CHalves halves = ConvertInHalves(dir.Str("list.txt"), dir.Str("first.vtt"), dir.Str("second.vtt"),
                                           nFromByte, first, second);
    EXPECT_EQ(halves.bSecondConverted, second.bJoined) << "a second half converts only from its join point";
    if (!second.bJoined) {
        EXPECT_TRUE(second.events.empty()) << "nothing said before the join point";
    }
    EXPECT_TRUE(halves.bFirstStarted);
    if (!halves.bSameState)
        return std::nullopt;
    EXPECT_TRUE(halves.bJoined);
    COutcome joined{ReadBytes(dir.Path() / "first.vtt") + ReadBytes(dir.Path() / "second.vtt"), first.events,
                    first.nCues + second.nCues, first.nPassedOver + second.nPassedOver,
                    first.nWarnings + second.nWarnings};
    EXPECT_EQ(joined.events.back().kind, "converted");
    joined.events.pop_back();
    for (CEvent e : second.events) {
        if (e.kind == "warning")
            e.nLine += halves.nShift;
        joined.events.push_back(e);
    }
    return joined;
}

std::string Utf16(const std::string& utf8, bool bLittle) {
    std::u16string units = DecodeEightBitLine(utf8).Str();
    std::string bytes = bLittle ? "\xff\xfe" : "\xfe\xff";
    for (char16_t u : units) {
        char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        bytes += bLittle ? std::string{lo, hi} : std::string{hi, lo};
    }
    return bytes;
}

// Cues of every kind, some of several lines, some running backwards or starting before the one
// above, times that are no WebVTT times, text beyond the Basic Multilingual Plane, a list's title
// before the first cue.
std::string MixedCues(int nCues) {
    std::string list = "Episode 1\r\n\r\n";
    for (int i = 0; i < nCues; i++) {
        const int s = 10 + i * 3 - (i % 5 == 3 ? 7 : 0);
        auto at = [](int seconds, int frame) {
            char text[32];
            std::snprintf(text, sizeof text, "00;%02d;%02d;%02d", seconds / 60 % 60, seconds % 60, frame);
            return std::string(text);
        };
        // Now and then a run of starts that are no WebVTT times, and after it a cue that starts before
        // the last one that had a WebVTT time: only a conversion that saw that one warns of it.
        const bool bNoTime = i % 11 == 4 || (i % 50 >= 20 && i % 50 < 26);
        std::string start = bNoTime ? "00;75;00;00" : at(i % 50 == 26 ? s - 40 : s, i % 25);
        std::string end = i % 7 == 2 ? at(s - 1, 0) : at(s + 2, 12);
        list += std::to_string(i + 1) + " " + start + " " + end + " words " + std::to_string(i);
        list += i % 4 == 1 ? " \xf0\x9f\x98\x80 --> quickly read by everyone in the audience\r\n" : "\r\n";
        if (i % 6 == 0)
            list += "a second line of text\r\n";
        if (i % 9 == 0)
            list += "\r\n";
    }
    return list;
}

TEST(ConversionInTwoHalves, GivesWhatOneConversionGivesWhereverTheListIsCut) {
    CConvertSettings guidelines;
    guidelines.guidelines.bOn = true;
    CConvertSettings smpteWithOffset;
    ASSERT_TRUE(ParseTimecodeKind(u"smpte", smpteWithOffset.timecode));
    ASSERT_TRUE(ParseFrameRate(u"29.97", smpteWithOffset.rate));
    ASSERT_TRUE(ParseTimeOffset(u"-00:00:30:00", smpteWithOffset.offset));
    smpteWithOffset.guidelines.bOn = true;
    const std::string mixed = MixedCues(400);
    struct Case {
        const char* what;
        std::string list;
        CConvertSettings settings;
        bool bJoinsMostly; // most cuts join (not those in a run of times that are no WebVTT times)
    };
    const Case cases[] = {
        {"8-bit, UTF-8 and Windows-1252 lines, a line longer than a part", ListWithEverything(), guidelines,
         true},
        {"UTF-8, guidelines", mixed, guidelines, true},
        {"UTF-16LE, guidelines", Utf16(mixed, true), guidelines, true},
        {"UTF-16BE, no observer settings", Utf16(mixed, false), CConvertSettings(), true},
        {"computed times, cues moved before the start and left out", mixed, smpteWithOffset, true},
        // 0x1A ends an 8-bit list: a second half past it converts what one conversion never reads.
        {"8-bit input ended by 0x1A in the middle",
         mixed.substr(0, mixed.size() / 2) + "\x1a" + mixed.substr(mixed.size() / 2), guidelines, false},
        {"no cue lines after the middle",
         mixed.substr(0, mixed.size() / 2) + std::string(20000, 'x') + "\r\n", guidelines, false},
    };
    for (const Case& c : cases) {
        CTempDir dir;
        WriteBytes(dir.Path() / "list.txt", c.list);
        const COutcome whole = Whole(dir, c.settings);
        ASSERT_FALSE(whole.events.empty()) << c.what;
        size_t nJoined = 0, nCuts = 0;
        for (size_t nCut = 0; nCut < c.list.size(); nCut += c.list.size() / 97 + 1, nCuts++) {
            std::optional<COutcome> joined = InTwo(dir, c.settings, nCut);
            if (!joined)
                continue;
            nJoined++;
            EXPECT_BYTES_EQ(whole.vtt, joined->vtt);
            EXPECT_EQ(joined->events, whole.events) << c.what << ", cut at " << nCut;
            EXPECT_EQ(joined->nCues, whole.nCues) << c.what << ", cut at " << nCut;
            EXPECT_EQ(joined->nPassedOver, whole.nPassedOver) << c.what << ", cut at " << nCut;
            EXPECT_EQ(joined->nWarnings, whole.nWarnings) << c.what << ", cut at " << nCut;
        }
        if (c.bJoinsMostly)
            EXPECT_GT(nJoined * 4, nCuts * 3)
                << c.what << ": " << nJoined << " of " << nCuts << " cuts joined";
        else
            EXPECT_LT(nJoined * 2, nCuts) << c.what << ": " << nJoined << " of " << nCuts << " cuts joined";
    }
}

} // namespace halves
} // namespace
