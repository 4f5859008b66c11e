/*
 * Tests converting subtitle lists (.txt) into WebVTT files through ConvertFolder, from one cue
 * line up to whole folder walks. Each test writes input into a fresh CTempDir, runs ConvertFolder
 * on the folder or one named entry, and compares the bytes of the .vtt written. CRecorder is the
 * observer passed in: it collects each report, failure, cycle and warning as short strings with
 * paths made relative to the test's folder, and it hands the conversion its settings field. A test
 * that changes settings must do so before calling ConvertFolder.
 */
#include "convert/convert_folder.h"

#include "platform/code_page.h"
#include "platform/paths.h"
#include "tests/test_support.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace std::string_literals;
using testing_support::CTempDir;
using testing_support::ReadBytes;
using testing_support::WriteBytes;
namespace fs = std::filesystem;

namespace {

// Every output starts with these bytes: the UTF-8 byte order mark, "WEBVTT", then a blank line,
// all with CR LF endings. An input with no cues gives this header and nothing more.
const std::string kHeader = "\xEF\xBB\xBFWEBVTT\r\n\r\n";

// Records what a conversion reports, with paths relative to the test's folder.
class CRecorder : public CConvertObserver {
  public:
    // The base holds the folder plus a separator, so Relative can drop it as a prefix and leave a
    // path such as "s1/ep1.txt".
    explicit CRecorder(const CTempDir& dir) : m_base(dir.Str() + kPathSeparator) {}

    // Cue and passed-over counts add up over every file of one run, so a folder walk reports their
    // totals.
    void OnConverted(const CFileReport& report) override {
        converted.push_back(Relative(report.strInput) + " -> " + Relative(report.strOutput));
        nCues += report.nCues;
        nPassedOver += report.nLinesPassedOver;
    }
    // The reason is dropped and only the verb and path are kept, so the expectations never hold
    // the system's own error text.
    void OnFailure(const CString& strVerb, const CString& strPath, const CString&) override {
        failures.push_back(testing_support::Utf16ForDisplay(strVerb.Str()) + " " + Relative(strPath));
    }
    void OnCycleSkipped(const CString& strPath) override { cycles.push_back(Relative(strPath)); }
    // Each warning fills warnings, and fills warnedLines in the same order. Only guideline
    // warnings add to marks. nCpsTenths is the rate in tenths, so "max-cps 210" means 21.0
    // characters a second.
    void OnWarning(const CString&, uint64_t nLine, const CString& strWhat, const CWarnedLine& line) override {
        warnings.push_back(std::to_string(nLine) + ": " + testing_support::Utf16ForDisplay(strWhat.Str()));
        std::string strTimes =
            line.bTimed ? std::to_string(line.nStartMs) + "-" + std::to_string(line.nEndMs) : "untimed";
        if (line.bBackwards)
            strTimes += " backwards";
        warnedLines.push_back(strTimes + " " + testing_support::Utf16ForDisplay(line.text));
        if (line.pszGuideline)
            marks.push_back(std::string(line.pszGuideline) + " " + std::to_string(line.nCpsTenths));
    }
    // This returns a copy of the public field, so the value set on settings before the run is what
    // the conversion sees.
    CConvertSettings Settings() const override { return settings; }

    CConvertSettings settings;
    std::vector<std::string> warnings;
    std::vector<std::string> warnedLines; // the cue's times ("untimed") and the text of each warned line
    std::vector<std::string> marks; // of warnings of the guidelines: the limit, characters a second x 10

    std::vector<std::string> converted, failures, cycles;
    uint64_t nCues = 0, nPassedOver = 0;

  private:
    // compare with a length and a string checks only the prefix. For base "/t/d/", the path
    // "/t/d/a/1.txt" becomes "a/1.txt". Separators turn into '/' so that the expectations read the
    // same on every platform.
    std::string Relative(const CString& s) const {
        std::u16string text = s.Str();
        if (text.compare(0, m_base.Size(), m_base.Str()) == 0)
            text = text.substr(m_base.Size());
        for (char16_t& c : text)
            if (IsPathSeparator(c))
                c = u'/';
        return testing_support::Utf16ForDisplay(text);
    }
    CString m_base;
};

// The recorder may be null; ConvertFolder then runs with no observer. Only ep1.txt is named, so
// only that file converts.
std::string ConvertOne(const std::string& inputBytes, CRecorder* pRecorder = nullptr) {
    CTempDir dir;
    WriteBytes(dir.Path() / "ep1.txt", inputBytes);
    ConvertFolder(dir.Str(), CString(u"ep1.txt"), pRecorder);
    return ReadBytes(dir.Path() / "ep1.vtt");
}

// At the default rate, frame 05 lands at .165 and frame 10 at .330.
TEST(ConvertFile, OneCueLine) {
    EXPECT_BYTES_EQ(kHeader + "00:00:01.165 --> 00:00:03.330\r\nHello world\r\n\r\n",
                    ConvertOne("1 00;00;01;05 00;00;03;10 Hello world\n"));
}

// Each code unit goes out as two bytes, low byte first when little endian. U+00E9 gives E9 00 in
// LE and 00 E9 in BE. A character above U+FFFF is already two surrogate units in the u16string.
std::string Utf16Bytes(std::u16string_view text, bool bLittleEndian) {
    std::string out;
    for (char16_t c : text) {
        char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
        out += bLittleEndian ? lo : hi;
        out += bLittleEndian ? hi : lo;
    }
    return out;
}

// With no mark of UTF-16, each line is read as UTF-8 where its bytes are UTF-8, else as
// Windows-1252, so E9 becomes é and 80 becomes €. The times keep the digits they were written
// with, so 0;0;0;0 becomes 0:0:0.000.
TEST(ConvertFile, EncodingsEndToEnd) {
    const std::string kCue = "0:0:0.000 --> 0:0:1.000\r\n";
    const struct {
        const char* what;
        std::string input;
        std::string output; // after the header
    } cases[] = {
        {"UTF-16LE, CR LF",
         Utf16Bytes(u"\uFEFF1 0;0;0;0 0;0;1;0 \u00E9\r\n2 0;0;0;0 0;0;1;0 \U0001F600\r\n", true),
         kCue + "\xC3\xA9\r\n\r\n" + kCue + "\xF0\x9F\x98\x80\r\n\r\n"},
        {"UTF-16BE", Utf16Bytes(u"\uFEFF0;0;0;0 0;0;1;0 \u00E9\n", false), kCue + "\xC3\xA9\r\n\r\n"},
        {"Windows-1252", "0;0;0;0 0;0;1;0 \xE9\x80\r\n", kCue + "\xC3\xA9\xE2\x82\xAC\r\n\r\n"},
        {"UTF-8", "0;0;0;0 0;0;1;0 \xC3\xA9\n", kCue + "\xC3\xA9\r\n\r\n"},
        {"UTF-8 with its mark",
         "\xEF\xBB\xBF"
         "0;0;0;0 0;0;1;0 \xC3\xA9\n",
         kCue + "\xC3\xA9\r\n\r\n"},
        {"UTF-8 and Windows-1252 lines mixed", "0;0;0;0 0;0;1;0 caf\xC3\xA9\n0;0;0;0 0;0;1;0 caf\xE9\n",
         kCue + "caf\xC3\xA9\r\n\r\n" + kCue + "caf\xC3\xA9\r\n\r\n"},
        // Read byte by byte, the NULs of UTF-16 ride along inside the tokens and are never written.
        {"UTF-16LE without its mark", Utf16Bytes(u"0;0;0;0 0;0;1;0 x\n", true), kCue + "x\r\n\r\n"},
        {"a lone surrogate",
         Utf16Bytes(u"\uFEFF0;0;0;0 0;0;1;0 a\xD800"
                    u"b",
                    true),
         kCue + "a\xEF\xBF\xBD"
                "b\r\n\r\n"},
    };
    // Each case runs in its own temporary folder and must give exactly the header plus its cues.
    for (const auto& c : cases)
        EXPECT_BYTES_EQ(kHeader + c.output, ConvertOne(c.input)) << c.what;
}

// The title stands before any cue, so it is passed over. The blank line inside cue 1 is dropped
// and "third line" still joins cue 1. Cue 2 has no text on its own line, so the next line becomes
// its text. Cue 3 is followed straight by another cue and stays empty. The last line needs no line
// end.
TEST(ConvertFile, MultiLineCuesAndStrayText) {
    CTempDir dir;
    CRecorder recorder(dir);
    WriteBytes(dir.Path() / "ep1.txt", "Title of the episode\r\n"
                                       "\r\n"
                                       "1 00;00;01;00 00;00;02;00 First line\r\n"
                                       "  second line\r\n"
                                       "\r\n"
                                       "third line\r\n"
                                       "2 00;00;03;00 00;00;04;00\r\n"
                                       "takes the empty text's place\r\n"
                                       "3 00;00;05;00 00;00;06;00\r\n"
                                       "4 00;00;07;00 00;00;08;00 last");
    ConvertFolder(dir.Str(), CString(u"ep1.txt"), &recorder);
    EXPECT_BYTES_EQ(kHeader +
                        "00:00:01.000 --> 00:00:02.000\r\nFirst line\r\n  second line\r\nthird line\r\n\r\n"
                        "00:00:03.000 --> 00:00:04.000\r\ntakes the empty text's place\r\n\r\n"
                        "00:00:05.000 --> 00:00:06.000\r\n\r\n\r\n"
                        "00:00:07.000 --> 00:00:08.000\r\nlast\r\n\r\n",
                    ReadBytes(dir.Path() / "ep1.vtt"));
    // nPassedOver is 1: the title is counted, the blank lines are not.
    EXPECT_EQ(recorder.nCues, 4u);
    EXPECT_EQ(recorder.nPassedOver, 1u);
}

TEST(ConvertFile, TimingThatReadersRefuseOrMisplayIsWarnedOfWithItsLine) {
    const struct {
        std::string input;
        std::vector<std::string> warnings;
    } cases[] = {
        {"Title\n1 00;00;01;00 00;00;02;00 a\nmore text\n2 00;00;02;00 00;00;03;29 b\n\n"
         "3 00:00:04:00 00:00:05:24 c\n",
         {}},
        {"1 1;2;3;4 1;2;5;6 x\n",
         {"1: the start time 1:2:3.132 is not a WebVTT time: hours need two digits",
          "1: the end time 1:2:5.198 is not a WebVTT time: hours need two digits"}},
        {"\n1 00;1;02;00 00;01;60;00 x\n2 00;01;02;00 00;0a;03;00 y\n3 00;001;02;00 00;01;03;00 z\n",
         {"2: the start time 00:1:02.000 is not a WebVTT time: minutes need two digits",
          "2: the end time 00:01:60.000 is not a WebVTT time: seconds must be below 60",
          "3: the end time 00:0a:03.000 is not a WebVTT time: only digits may stand in a time",
          "4: the start time 00:001:02.000 is not a WebVTT time: minutes need two digits"}},
        {"1 00;00;05;00 00;00;05;00 same\n2 00;00;09;00 00;00;08;00 back\n",
         {"1: the cue ends at 00:00:05.000, not after its start 00:00:05.000",
          "2: the cue ends at 00:00:08.000, not after its start 00:00:09.000"}},
        {"1 00;00;05;00 00;00;06;00 a\ntext\n2 00;00;04;00 00;00;07;00 b\n",
         {"3: the cue starts at 00:00:04.000, before the cue above it (00:00:05.000)"}},
        {"1 00;00;05;30 00;00;06;-1 a\n2 00:00:07:25 00:00:08:24 b\n",
         {"1: the start time's frame 30 is outside 0 to 29", "1: the end time's frame -1 is outside 0 to 29",
          "2: the start time's frame 25 is outside 0 to 24"}},
        // Colon times are written with two digits: one digit is no fault.
        {"1 0:0:1:0 0:0:2:0 a\n", {}},
    };
    // A new folder and recorder for each case keeps warnings from piling up across cases.
    for (const auto& c : cases) {
        CTempDir dir;
        CRecorder recorder(dir);
        WriteBytes(dir.Path() / "ep1.txt", c.input);
        ConvertFolder(dir.Str(), CString(u"ep1.txt"), &recorder);
        EXPECT_EQ(recorder.warnings, c.warnings) << c.input;
    }
}

// Each warning comes with the text of its line, as the web page shows it beside the warning: without
// its carriage return, and as decoded where its bytes were no characters of the code page; and with
// the times of its cue where a WebVTT reader can read them, so that the page can mark the cue.
TEST(ConvertFile, AWarningCarriesTheTextOfItsLine) {
    CTempDir dir;
    CRecorder recorder(dir);
    // "euc-kr" finds the cp949 page, which is why the warning names cp949.
    recorder.settings.pCodePage = FindCodePage(u"euc-kr");
    ASSERT_NE(recorder.settings.pCodePage, nullptr);
    WriteBytes(dir.Path() / "ep1.txt", "1 00;00;05;00 00;00;04;00 back\r\n"
                                       "more text\r\n"
                                       "2 00;00;07;00 00;00;08;00 \xBE\xC8\xB3\r\n"
                                       "3 00;00;09;00 0;00;10;00 one digit\r\n");
    ConvertFolder(dir.Str(), CString(u"ep1.txt"), &recorder);
    EXPECT_EQ(recorder.warnings,
              (std::vector<std::string>{
                  "1: the cue ends at 00:00:04.000, not after its start "
                  "00:00:05.000",
                  "3: bytes that are not cp949",
                  "4: the end time 0:00:10.000 is not a WebVTT time: hours need two digits"}));
    EXPECT_EQ(recorder.warnedLines,
              (std::vector<std::string>{"5000-4000 backwards 1 00;00;05;00 00;00;04;00 back",
                                        "untimed 2 00;00;07;00 00;00;08;00 \\uc548\\ufffd",
                                        "untimed 3 00;00;09;00 0;00;10;00 one digit"}));
}

// A cue is checked against the guidelines once it is complete: its text lines are the text of its cue
// line and the continuation lines after it, however long, counted as read (an arrow as three).
TEST(ConvertFile, GuidelinesCheckEachCompleteCueOnItsOwnLine) {
    // At 200000 characters the cue line is read in several parts, yet it is still checked as one
    // line of its full length.
    const std::string longText(200000, 'x');                                                  // read in parts
    // The times are worked like this. Cue 1 has 34 characters over 2 s, which is 17 a second and
    // exactly at the limit. Cue 2 has 35 characters over 3.330 to 5.000 s, which is 1.670 s and
    // about 21.0 a second. Cue 3 has three text lines, because the blank line is not one. Cue 4
    // runs over 10.000 to 10.660 s.
    const std::string list = "1 00;00;01;00 00;00;03;00 Thirty-four characters, exactly!!!\n" // 17 a second
                             "2 00;00;03;10 00;00;05;00 Thirty-five characters, exactly!!!!\n"
                             "3 00;00;06;00 00;00;09;20\n"
                             "first line taken by the cue, and kept! -->\n" // 42, the arrow as 3
                             "\n"
                             "second\n"
                             "third\n"
                             "4 00;00;10;00 00;00;10;20 " +
                             longText + "\n";
    CTempDir dir;
    WriteBytes(dir.Path() / "ep1.txt", list);
    CRecorder plain(dir);
    ConvertFolder(dir.Str(), CString(u"ep1.txt"), &plain);
    const std::string vtt = ReadBytes(dir.Path() / "ep1.vtt");
    // With guidelines off, even the 200000-character line raises no warning.
    EXPECT_EQ(plain.warnings, std::vector<std::string>{});

    CRecorder recorder(dir);
    recorder.settings.guidelines.bOn = true;
    // The same list is converted again, this time with the checks on, and the same .vtt must come
    // out.
    ConvertFolder(dir.Str(), CString(u"ep1.txt"), &recorder);
    EXPECT_BYTES_EQ(vtt, ReadBytes(dir.Path() / "ep1.vtt")); // checks change nothing written
    EXPECT_EQ(recorder.warnings, (std::vector<std::string>{
                                     "2: 21.0 characters a second (at most 17)",
                                     "3: 3 lines (at most 2)",
                                     "8: a line of 200000 characters (at most 42)",
                                     "8: 303030.4 characters a second (at most 17)",
                                     "8: shown for 0.660 s (at least 0.833 s)",
                                 }));
    // Each mark carries the rate of its whole cue, not the measure its warning names. Cue 3 has
    // 42+6+5 = 53 characters over 3.660 s, which gives 145. Cue 4's three warnings all carry
    // 3030304.
    EXPECT_EQ(recorder.marks, (std::vector<std::string>{"max-cps 210", "max-lines 145", "max-chars 3030304",
                                                        "max-cps 3030304", "min-duration 3030304"}));
    ASSERT_EQ(recorder.warnedLines.size(), 5u);
    // Cue 3's line-count warning carries the cue's times in milliseconds and only the text of its
    // cue line.
    EXPECT_EQ(recorder.warnedLines[1], "6000-9660 3 00;00;06;00 00;00;09;20");

    // The gap from the cue above: 10 ms at 25 frames a second is no frame.
    CRecorder gaps(dir);
    gaps.settings.guidelines.bOn = true;
    WriteBytes(dir.Path() / "ep1.txt", "1 00:00:01:00 00:00:02:00 one\n"
                                       "2 00:00:02:02 00:00:03:00 two later\n"
                                       "3 00:00:03:01 00:00:04:00 one later\n"
                                       "4 00:00:04:00 00:00:05:00 touching\n");
    // Colon times run at 25 frames a second here. Cue 2 starts 2 frames after cue 1 ends, which
    // meets the minimum, so only cues 3 and 4 warn.
    ConvertFolder(dir.Str(), CString(u"ep1.txt"), &gaps);
    EXPECT_EQ(gaps.warnings, (std::vector<std::string>{"3: 1 frame after the cue above it (at least 2)",
                                                       "4: 0 frames after the cue above it (at least 2)"}));
}

// At 23.976 frames a second the frame range shrinks to 0 to 23. Frame 24 is still converted, to
// 2.999, but it is warned of.
TEST(ConvertFile, AFrameRateChangesTheFramesAndTheirRange) {
    CTempDir dir;
    CRecorder recorder(dir);
    recorder.settings.rate.dPerSecond = 23.976;
    WriteBytes(dir.Path() / "ep1.txt", "1 00;00;01;12 00;00;02;24 a\n");
    ConvertFolder(dir.Str(), CString(u"ep1.txt"), &recorder);
    EXPECT_BYTES_EQ(kHeader + "00:00:01.501 --> 00:00:02.999\r\na\r\n\r\n",
                    ReadBytes(dir.Path() / "ep1.vtt"));
    EXPECT_EQ(recorder.warnings, std::vector<std::string>{"1: the end time's frame 24 is outside 0 to 23"});
}

// The snapshot lists each path with its bytes, or "/" for a folder. A dry run must leave that list
// unchanged, old ep1.vtt included, and still report both files in name order. It also reports the
// backwards cue of ep2.
TEST(ConvertFolder, ADryRunReadsEverythingAndWritesNothing) {
    CTempDir dir;
    fs::create_directories(dir.Path() / "s1");
    WriteBytes(dir.Path() / "s1" / "ep1.txt", "1 00;00;01;00 00;00;02;00 a\n");
    WriteBytes(dir.Path() / "s1" / "ep1.vtt", "old output");
    WriteBytes(dir.Path() / "ep2.txt", "1 00;00;01;00 00;00;00;00 b\n");
    auto snapshot = [&] {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
            files.push_back(entry.path().string() + "=" +
                            (entry.is_regular_file() ? ReadBytes(entry.path()) : "/"));
        std::sort(files.begin(), files.end());
        return files;
    };
    std::vector<std::string> before = snapshot();
    CRecorder recorder(dir);
    recorder.settings.bDryRun = true;
    ConvertFolder(dir.Str(), CString(), &recorder);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(recorder.converted,
              (std::vector<std::string>{"ep2.txt -> ep2.vtt", "s1/ep1.txt -> s1/ep1.vtt"}));
    EXPECT_EQ(recorder.nCues, 2u);
    EXPECT_EQ(recorder.warnings.size(), 1u);
}

// The inputs are: empty, blank lines only, text only, and a UTF-16LE mark alone.
TEST(ConvertFile, EmptyAndTextOnlyInputsGiveTheHeaderAlone) {
    for (const std::string& input : {""s, "\n\n"s, "no cues here\n"s, "\xFF\xFE"s})
        EXPECT_BYTES_EQ(kHeader, ConvertOne(input)) << testing_support::Hex(input);
}

// The old output is 5000 bytes, far longer than the new one, so any leftover byte would show.
TEST(ConvertFile, ExistingOutputIsReplacedNotAppended) {
    CTempDir dir;
    WriteBytes(dir.Path() / "a.txt", "0;0;0;0 0;0;1;0 new\n");
    WriteBytes(dir.Path() / "a.vtt", std::string(5000, 'o'));
    ConvertFolder(dir.Str(), CString());
    EXPECT_BYTES_EQ(kHeader + "0:0:0.000 --> 0:0:1.000\r\nnew\r\n\r\n", ReadBytes(dir.Path() / "a.vtt"));
}

// Write permission is removed for owner, group and others. Opening a.vtt then fails as "create",
// and no converted report follows.
TEST(ConvertFile, ReadOnlyOutputIsLeftAsItWas) {
    CTempDir dir;
    CRecorder recorder(dir);
    WriteBytes(dir.Path() / "a.txt", "0;0;0;0 0;0;1;0 new\n");
    WriteBytes(dir.Path() / "a.vtt", "keep me");
    fs::permissions(dir.Path() / "a.vtt",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ConvertFolder(dir.Str(), CString(), &recorder);
    EXPECT_EQ(ReadBytes(dir.Path() / "a.vtt"), "keep me");
    EXPECT_EQ(recorder.failures, std::vector<std::string>{"create a.vtt"});
    EXPECT_TRUE(recorder.converted.empty());
}

// Lays out files (and folders, for names ending in "/") with a one-cue content each.
void MakeTree(const CTempDir& dir, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        std::string n = name;
        if (n.back() == '/')
            fs::create_directories(dir.Path() / n);
        else
            WriteBytes(dir.Path() / n, "0;0;0;0 0;0;1;0 " + n + "\n");
    }
}

// Only names ending in .txt, in any case, are converted. That includes ".txt" itself, but not
// "s.txt.bak". The folder "dir.txt/" is walked, not converted. Folders are sorted in among the
// files: ".txt", "1.txt" and "UP.TXT" come before "b/", and "dir.txt/" comes before "x.txt".
TEST(ConvertFolder, WalkConvertsEveryTxtOnceDepthFirstInNameOrder) {
    CTempDir dir;
    CRecorder recorder(dir);
    MakeTree(dir, {"a/", "a/1.txt", "a/b/", "a/b/b.txt", "a/b/c/", "a/b/c/c.txt", "a/z.txt", "a/x.mp4",
                   "a/x.txt", "a/x.vtt", "a/y.mp4", "a/notes", "a/s.txt.bak", "a/.txt", "a/UP.TXT",
                   "a/dir.txt/", "a/dir.txt/in.txt"});
    ConvertFolder(dir.Str("a"), CString(), &recorder);
    std::vector<std::string> expected = {
        "a/.txt -> a/.vtt",       "a/1.txt -> a/1.vtt",         "a/UP.TXT -> a/UP.vtt",
        "a/b/b.txt -> a/b/b.vtt", "a/b/c/c.txt -> a/b/c/c.vtt", "a/dir.txt/in.txt -> a/dir.txt/in.vtt",
        "a/x.txt -> a/x.vtt",     "a/z.txt -> a/z.vtt",
    };
    EXPECT_EQ(recorder.converted, expected);
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_FALSE(fs::exists(dir.Path() / "a/y.vtt"));
    EXPECT_FALSE(fs::exists(dir.Path() / "a/notes.vtt"));
}

// A named entry stands for its title. Only its last extension is swapped for .txt, so x.mp4 gives
// x.txt, s.txt.bak gives s.txt.txt, and "notes" gives notes.txt. When y.mp4 has no y.txt, the
// failure is "open". When the named entry does not exist at all, the failure is "list". A named
// folder is walked.
TEST(ConvertFolder, NamedEntryConvertsTheTxtOfItsTitle) {
    const struct {
        const char* name;
        std::vector<std::string> converted;
        std::vector<std::string> failures;
    } cases[] = {
        {"x.txt", {"x.txt -> x.vtt"}, {}},
        {"x.mp4", {"x.txt -> x.vtt"}, {}},
        {"x.vtt", {"x.txt -> x.vtt"}, {}},
        {"notes", {"notes.txt -> notes.vtt"}, {}},
        {"s.txt.bak", {"s.txt.txt -> s.txt.vtt"}, {}},
        {".txt", {".txt -> .vtt"}, {}},
        {"y.mp4", {}, {"open y.txt"}},
        {"missing.txt", {}, {"list missing.txt"}},
        {"sub", {"sub/in.txt -> sub/in.vtt"}, {}},
    };
    for (const auto& c : cases) {
        CTempDir dir;
        CRecorder recorder(dir);
        MakeTree(dir, {"x.txt", "x.mp4", "x.vtt", "notes", "notes.txt", "s.txt.bak", "s.txt.txt", ".txt",
                       "y.mp4", "sub/", "sub/in.txt"});
        ConvertFolder(dir.Str(), CString(testing_support::CTempDir::ToCString(c.name)), &recorder);
        EXPECT_EQ(recorder.converted, c.converted) << c.name;
        EXPECT_EQ(recorder.failures, c.failures) << c.name;
        EXPECT_FALSE(fs::exists(dir.Path() / "y.vtt")) << c.name;
        EXPECT_FALSE(fs::exists(dir.Path() / "missing.vtt")) << c.name;
    }
}

// A folder that does not exist raises one "list" failure and nothing else.
TEST(ConvertFolder, MissingFolderDoesNothing) {
    CTempDir dir;
    CRecorder recorder(dir);
    ConvertFolder(dir.Str("absent"), CString(), &recorder);
    EXPECT_TRUE(recorder.converted.empty());
    EXPECT_EQ(recorder.failures, std::vector<std::string>{"list absent"});
}

// The trailing separator must not double inside the reported paths. Otherwise Relative would give
// "a//1.txt".
TEST(ConvertFolder, FolderWithTrailingSeparatorIsWalked) {
    CTempDir dir;
    CRecorder recorder(dir);
    MakeTree(dir, {"a/", "a/1.txt"});
    ConvertFolder(dir.Str("a") + kPathSeparator, CString(), &recorder);
    EXPECT_EQ(recorder.converted, std::vector<std::string>{"a/1.txt -> a/1.vtt"});
}

} // namespace
