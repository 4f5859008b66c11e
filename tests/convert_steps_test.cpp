// A list converted in steps (CSteppedConversion, as the web page's worker converts a large list while
// it reads the next slice) gives what one call gives, whatever the steps, and a conversion given up
// leaves nothing behind.
#include "convert/convert_list.h"

#include "convert/text_reader.h"
#include "platform/utf8.h"
#include "tests/test_support.h"

#include <limits>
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

} // namespace
