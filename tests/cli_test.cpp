#include "cli/cli.h"

#include "cli/json_line.h"
#include "convert/convert_folder.h"
#include "platform/paths.h"
#include "tests/test_support.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

using testing_support::CTempDir;
using testing_support::ReadBytes;
using testing_support::WriteBytes;
using namespace std::string_literals;

namespace {

struct CliRun {
    int status = -1;
    std::string out, err;
};

std::string ReadStream(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    return text;
}

CliRun RunConverter(std::vector<CString> args, bool bTerminal = false) {
    args.insert(args.begin(), CString(u"quorvale-convert"));
    CliRun run;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err) {
        ADD_FAILURE() << "no temporary files";
        return run;
    }
    run.status = RunCli(args, out, err, bTerminal);
    run.out = ReadStream(out);
    run.err = ReadStream(err);
    std::fclose(out);
    std::fclose(err);
    return run;
}

TEST(QuorvaleConvert, AFrameRateMustBeAPositiveNumber) {
    const struct {
        std::vector<CString> args;
        int status;
        double dRate;
    } cases[] = {
        {{CString(u"--frame-rate"), CString(u"25")}, 0, 25},
        {{CString(u"--frame-rate=29.97")}, 0, 29.97},
        {{CString(u"--frame-rate"), CString(u".5")}, 0, 0.5},
        {{CString(u"--frame-rate"), CString(u"0")}, 2, 0},
        {{CString(u"--frame-rate"), CString(u"0.0")}, 2, 0},
        {{CString(u"--frame-rate"), CString(u"-25")}, 2, 0},
        {{CString(u"--frame-rate"), CString(u"25fps")}, 2, 0},
        {{CString(u"--frame-rate"), CString(u"2.5.1")}, 2, 0},
        {{CString(u"--frame-rate"), CString(u"1e3")}, 2, 0},
        {{CString(u"--frame-rate=")}, 2, 0},
        {{CString(u"--frame-rate")}, 2, 0},
    };
    for (const auto& c : cases) {
        std::vector<CString> args = {CString(u"quorvale-convert")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(CString(u"x.txt"));
        if (c.args.size() == 1 && c.args[0] == u"--frame-rate")
            args.pop_back(); // the RATE is missing altogether
        CCliOptions options;
        std::string error;
        EXPECT_EQ(ParseCliArguments(args, options, error), c.status)
            << testing_support::Utf16ForDisplay(c.args.back().Str());
        if (c.status == 0)
            EXPECT_DOUBLE_EQ(options.frameRate.dPerSecond, c.dRate);
        else
            EXPECT_NE(error.find("frame rate"), std::string::npos) << error;
    }
}

// --guidelines turns the checks on with the defaults; each limit sets its own value and turns them on
// too. A bad value, a missing one, or limits no cue can meet are usage errors.
TEST(QuorvaleConvert, GuidelineLimitsAreOptionsWithExactValues) {
    const struct {
        std::vector<CString> args;
        int status;
        std::string expected; // the limits taken, or words of the error
    } cases[] = {
        {{}, 0, "off"},
        {{CString(u"--guidelines")}, 0, "17 42 2 0.833 7 2"},
        {{CString(u"--max-cps"), CString(u"20")}, 0, "20 42 2 0.833 7 2"},
        {{CString(u"--max-cps=15.5"), CString(u"--guidelines")}, 0, "15.5 42 2 0.833 7 2"},
        {{CString(u"--max-chars=37"), CString(u"--max-lines"), CString(u"3")}, 0, "17 37 3 0.833 7 2"},
        {{CString(u"--min-duration"), CString(u"1"), CString(u"--max-duration=6")}, 0, "17 42 2 1 6 2"},
        {{CString(u"--min-gap=0")}, 0, "17 42 2 0.833 7 0"},
        {{CString(u"--max-cps"), CString(u"fast")},
         2,
         "--max-cps takes characters a second, a positive number "
         "such as 17 or 15.5, not 'fast'"},
        {{CString(u"--max-cps=0")}, 2, "not '0'"},
        {{CString(u"--max-chars"), CString(u"-1")}, 2, "not '-1'"},
        {{CString(u"--max-lines=2.5")}, 2, "not '2.5'"},
        {{CString(u"--min-duration=0,8")}, 2, "not '0,8'"},
        {{CString(u"--min-gap=")}, 2, "not ''"},
        {{CString(u"--max-duration=0.5")}, 2, "--max-duration 0.5 is below --min-duration 0.833"},
        {{CString(u"--min-duration=8")}, 2, "--max-duration 7 is below --min-duration 8"},
        {{CString(u"--max-cps\x1B[2J")}, 2, "unknown option"},
    };
    for (const auto& c : cases) {
        std::vector<CString> args = {CString(u"quorvale-convert")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(CString(u"x.txt"));
        CCliOptions options;
        std::string error;
        EXPECT_EQ(ParseCliArguments(args, options, error), c.status) << c.expected;
        if (c.status != 0) {
            EXPECT_NE(error.find(c.expected), std::string::npos) << error;
            continue;
        }
        const CGuidelines& g = options.guidelines;
        std::string taken = !g.bOn ? "off"
                                   : FormatDecimal(g.maxCps) + " " + std::to_string(g.nMaxChars) + " " +
                                         std::to_string(g.nMaxLines) + " " + FormatDecimal(g.minDuration) +
                                         " " + FormatDecimal(g.maxDuration) + " " + std::to_string(g.nMinGap);
        EXPECT_EQ(taken, c.expected);
    }
    // The value missing at the end of the line.
    CCliOptions options;
    std::string error;
    EXPECT_EQ(ParseCliArguments({CString(u"quorvale-convert"), CString(u"x.txt"), CString(u"--min-gap")},
                                options, error),
              2);
    EXPECT_EQ(error, "--min-gap needs frames, a whole number such as 2 (0: cues may touch)");
}

// Each cue past a limit is a warning on its cue line, counted, a failure under --strict, and in --json
// with the limit's option. The gap counts frames at the list's rate.
TEST(QuorvaleConvert, GuidelinesWarnOfEachCuePastALimit) {
    CTempDir dir;
    WriteBytes(dir.Path() / "ep1.txt", "1 00;00;01;00 00;00;03;00 This line has thirty-four letters!\n"
                                       "2 00;00;03;02 00;00;05;00 Two lines\n"
                                       "of text,\n"
                                       "and a third\n"
                                       "3 00;00;05;01 00;00;06;00 one frame after\n");
    CliRun plain = RunConverter({CString(u"--strict"), dir.Str("ep1.txt")});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");

    CliRun run = RunConverter({CString(u"--guidelines"), dir.Str("ep1.txt")});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string input = PathForDisplay(dir.Str("ep1.txt"));
    EXPECT_EQ(run.err, input + ":2: warning: 3 lines (at most 2)\n" + input +
                           ":5: warning: 1 frame after the cue above it (at least 2)\n");
    EXPECT_NE(run.out.find("0 failures, 2 warnings\n"), std::string::npos) << run.out;
    EXPECT_EQ(RunConverter({CString(u"--guidelines"), CString(u"--strict"), dir.Str("ep1.txt")}).status, 1);
    // A house style: three lines and cues that touch are fine, 16 characters a second are not.
    CliRun house = RunConverter({CString(u"--max-lines=3"), CString(u"--min-gap=0"), CString(u"--max-cps=16"),
                                 CString(u"--strict"), dir.Str("ep1.txt")});
    EXPECT_EQ(house.status, 1);
    EXPECT_EQ(house.err, input + ":1: warning: 17.0 characters a second (at most 16)\n");

    CliRun json = RunConverter({CString(u"--json"), CString(u"--guidelines"), dir.Str("ep1.txt")});
    EXPECT_NE(json.out.find("\"guidelines\":true,"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"warnings\":[{\"line\":2,\"message\":\"3 lines (at most 2)\",\"guideline\":"
                            "\"max-lines\"},{\"line\":5,"),
              std::string::npos)
        << json.out;

    // At 29.97 two frames are 66.7 ms, written as 66 or 67; one frame at 25 is 40 ms.
    WriteBytes(dir.Path() / "ntsc.txt", "1 00;00;01;00 00;00;02;00 a\n2 00;00;02;02 00;00;03;00 b\n"
                                        "3 00;00;03;01 00;00;04;00 c\n");
    CliRun ntsc =
        RunConverter({CString(u"--guidelines"), CString(u"--frame-rate=29.97"), dir.Str("ntsc.txt")});
    EXPECT_EQ(ntsc.err, PathForDisplay(dir.Str("ntsc.txt")) +
                            ":3: warning: 1 frame after the cue above it (at least 2)\n");
    WriteBytes(dir.Path() / "pal.txt", "1 00:00:01:00 00:00:02:00 a\n2 00:00:02:02 00:00:03:00 b\n"
                                       "3 00:00:03:01 00:00:04:00 c\n");
    CliRun pal = RunConverter({CString(u"--guidelines"), dir.Str("pal.txt")});
    EXPECT_EQ(pal.err, PathForDisplay(dir.Str("pal.txt")) +
                           ":3: warning: 1 frame after the cue above it (at least 2)\n");
}

// The checks see the times as written: after SMPTE timecode and an offset, and without the cue the
// offset left out, which is no cue above the next one.
TEST(QuorvaleConvert, GuidelinesCheckTheTimesWritten) {
    CTempDir dir;
    // At 23.976 two frames are 83.4 ms: 2.002 s to 2.085 s passes, 4.004 s to 4.046 s is one frame.
    WriteBytes(dir.Path() / "film.txt", "1 09:59:58:00 09:59:59:00 slate\n"
                                        "2 10:00:00:00 10:00:02:00 a\n"
                                        "3 10:00:02:02 10:00:04:00 b\n"
                                        "4 10:00:04:01 10:00:06:00 c\n");
    CliRun run =
        RunConverter({CString(u"--guidelines"), CString(u"--timecode=smpte"), CString(u"--frame-rate=23.976"),
                      CString(u"--offset=-10:00:00:00"), dir.Str("film.txt")});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string input = PathForDisplay(dir.Str("film.txt"));
    EXPECT_NE(run.err.find(input + ":1: warning: the cue ends at -00:00:01.001"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(input + ":4: warning: 1 frame after the cue above it (at least 2)\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    EXPECT_NE(ReadBytes(dir.Path() / "film.vtt").find("00:00:04.046 --> 00:00:06.006"), std::string::npos);
}

TEST(QuorvaleConvert, WarningsNameFileAndLineAFewAFileAndCountInTheSummary) {
    CTempDir dir;
    std::string list = "1 00;00;01;00 00;00;02;00 fine\n";
    for (int i = 0; i < 7; i++)
        list += "2 1;2;3;4 1;2;5;6 hours of one digit\n"; // two warnings each
    WriteBytes(dir.Path() / "bad.txt", list);
    WriteBytes(dir.Path() / "good.txt", "1 00;00;01;00 00;00;02;00 fine\n");

    CliRun run = RunConverter({dir.Str()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(
        run.err.find("bad.txt:2: warning: the start time 1:2:3.132 is not a WebVTT time: hours need two "
                     "digits\n"),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("bad.txt:2: warning: the end time 1:2:5.198"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("bad.txt:4: warning: the start time"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(":5: warning"), std::string::npos) << run.err; // five shown, then counted
    EXPECT_NE(run.err.find("bad.txt: warning: 9 more warnings in this file\n"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 6) << run.err;
    EXPECT_NE(
        run.out.find("2 files converted, 9 cues written, 0 lines passed over, 0 failures, 14 warnings\n"),
        std::string::npos)
        << run.out;
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "bad.vtt"));

    CliRun strict = RunConverter({CString(u"--strict"), dir.Str("good.txt")});
    EXPECT_EQ(strict.status, 0) << strict.err;
    strict = RunConverter({CString(u"--strict"), dir.Str()});
    EXPECT_EQ(strict.status, 1);
}

TEST(QuorvaleConvert, ADryRunSaysWhatItWouldWriteAndWritesNothing) {
    CTempDir dir;
    WriteBytes(dir.Path() / "ep1.txt", "1 00;00;01;00 00;00;02;00 a\n2 00;00;00;00 00;00;03;00 b\n");
    for (const char16_t* option : {u"-n", u"--dry-run"}) {
        CliRun run = RunConverter({CString(option), dir.Str()});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("would convert "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("ep1.vtt (2 cues)\n"), std::string::npos) << run.out;
        EXPECT_NE(
            run.out.find("1 file to convert, 2 cues to write, 0 lines passed over, 0 failures, 1 warning "
                         "(dry run: nothing written)\n"),
            std::string::npos)
            << run.out;
        EXPECT_NE(run.err.find("ep1.txt:2: warning: the cue starts at 00:00:00.000"), std::string::npos)
            << run.err;
        EXPECT_EQ(testing_support::NamesIn(dir.Path()), std::set<std::string>{"ep1.txt"});
    }
}

// What a real run would refuse, a dry run names as a failure too, and still writes nothing.
TEST(QuorvaleConvert, ADryRunNamesAReadOnlyTarget) {
    CTempDir dir;
    WriteBytes(dir.Path() / "ep1.txt", "1 00;00;01;00 00;00;02;00 a\n");
    WriteBytes(dir.Path() / "ep1.vtt", "old");
    std::filesystem::permissions(dir.Path() / "ep1.vtt", std::filesystem::perms::all,
                                 std::filesystem::perm_options::remove);
    CliRun run = RunConverter({CString(u"-n"), dir.Str()});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.err.find("ep1.vtt: the file is read-only\n"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("0 files to convert, 0 cues to write, 0 lines passed over, 1 failure "),
              std::string::npos)
        << run.out;
    EXPECT_EQ(testing_support::NamesIn(dir.Path()), (std::set<std::string>{"ep1.txt", "ep1.vtt"}));
    EXPECT_EQ(ReadBytes(dir.Path() / "ep1.vtt"), "old");
}

TEST(QuorvaleConvert, AnEncodingIsACodePageByAnyOfItsNames) {
    const struct {
        std::vector<CString> args;
        int status;
        const char* codePage; // nullptr: Windows-1252, the converter's own reading
    } cases[] = {
        {{CString(u"--encoding"), CString(u"cp949")}, 0, "cp949"},
        {{CString(u"--encoding=EUC_KR")}, 0, "cp949"},
        {{CString(u"--encoding"), CString(u"Shift_JIS")}, 0, "shift_jis"},
        {{CString(u"--encoding"), CString(u"windows-1251")}, 0, "windows-1251"},
        {{CString(u"--encoding"), CString(u"cp1252")}, 0, nullptr},
        {{CString(u"--encoding"), CString(u"utf-16")}, 2, nullptr},
        {{CString(u"--encoding=")}, 2, nullptr},
        {{CString(u"--encoding")}, 2, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<CString> args = {CString(u"quorvale-convert")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (c.args.back() != u"--encoding")
            args.push_back(CString(u"x.txt"));
        CCliOptions options;
        std::string error;
        EXPECT_EQ(ParseCliArguments(args, options, error), c.status) << error;
        EXPECT_STREQ(options.pCodePage ? options.pCodePage->pszName : nullptr, c.codePage) << error;
    }
    // An unknown name is a usage error that names a few known ones.
    CliRun run = RunConverter({CString(u"--encoding"), CString(u"latin-9"), CString(u"x.txt")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("unknown encoding 'latin-9': use a code page such as cp949, shift_jis"),
              std::string::npos)
        << run.err;
}

// The same bytes as a Korean list (cp949): decoded as such with --encoding, and a line with bytes that
// are not cp949 is written with U+FFFD and named. The same list without the option reads as it always
// has (the golden outputs hold that).
TEST(QuorvaleConvert, ListsInACodePageConvertToTheirText) {
    CTempDir dir;
    WriteBytes(dir.Path() / "ko.txt", "1 00;00;01;00 00;00;02;00 \xBE\xC8\xB3\xE7\xC7\xCF\xBC\xBC\xBF\xE4\r\n"
                                      "2\t00;00;03;00\t00;00;04;00\t\xB0\xA8\xBB\xE7\r\n"
                                      "3 00;00;05;00 00;00;06;00 UTF-8 \xEC\x95\x88\r\n"
                                      "4 00;00;07;00 00;00;08;00 \xBE\xC8\xB3\r\n");
    CliRun run = RunConverter({CString(u"--encoding"), CString(u"euc-kr"), dir.Str("ko.txt")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_BYTES_EQ(ReadBytes(dir.Path() / "ko.vtt"),
                    "\xEF\xBB\xBFWEBVTT\r\n\r\n"
                    "00:00:01.000 --> 00:00:02.000\r\n"
                    "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94\r\n\r\n"
                    "00:00:03.000 --> 00:00:04.000\r\n"
                    "\xEA\xB0\x90\xEC\x82\xAC\r\n\r\n"
                    "00:00:05.000 --> 00:00:06.000\r\n"
                    "UTF-8 \xEC\x95\x88\r\n\r\n"
                    "00:00:07.000 --> 00:00:08.000\r\n"
                    "\xEC\x95\x88\xEF\xBF\xBD\r\n\r\n");
    EXPECT_NE(run.err.find("ko.txt:4: warning: bytes that are not cp949\n"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.out.find("1 file converted, 4 cues written, 0 lines passed over, 0 failures, 1 warning\n"),
              std::string::npos)
        << run.out;
    CliRun strict = RunConverter({CString(u"--strict"), CString(u"--encoding=cp949"), dir.Str("ko.txt")});
    EXPECT_EQ(strict.status, 1) << strict.err;
}

TEST(QuorvaleConvert, UsageErrorsExitWithTwo) {
    for (const std::vector<CString>& args : {
             std::vector<CString>{},
             {CString(u"--bogus")},
             {CString(u"-x"), CString(u"a")},
             {CString(u"-"), CString(u"-")},                   // standard input read once
             {CString(u"-"), CString(u"--"), CString(u"-")},   // "-" after "--" too
             {CString(u"-o"), CString(u"out"), CString(u"-")}, // a redirection, not -o
             {CString(u"a"), CString(u"-o")},                  // -o without DIR
             {CString(u"--output-dir="), CString(u"a")},       // an empty DIR
             {CString(u"-o"), CString(u"-"), CString(u"a")},   // "-" is standard output, no folder
             {CString(u"--output-dir=-"), CString(u"a")},
         }) {
        CliRun run = RunConverter(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("Try 'quorvale-convert --help'"), std::string::npos) << run.err;
    }
}

TEST(QuorvaleConvertTimecode, OptionValuesAreCheckedAndBadOnesExitWithTwo) {
    const struct {
        std::vector<const char16_t*> args;
        const char* error; // nullptr: accepted
    } cases[] = {
        {{u"--timecode", u"smpte"}, nullptr},
        {{u"--timecode=clock"}, nullptr},
        {{u"--timecode", u"smpte", u"--frame-rate=23.976", u"--offset=-10:00:00:00"}, nullptr},
        {{u"--offset", u"-10;00;00;00", u"--timecode", u"smpte"}, nullptr}, // in any order
        {{u"--offset=00:00:01.500"}, nullptr},
        {{u"--timecode", u"frames"}, "--timecode takes clock or smpte, not 'frames'"},
        {{u"--timecode="}, "--timecode takes clock or smpte, not ''"},
        {{u"--offset=10:00:00"}, "--offset takes a time, [-]HH:MM:SS:FF or [-]HH:MM:SS.mmm"},
        {{u"--offset="}, "--offset takes a time"},
        {{u"--offset", u"-10:75:00:00"}, "not '-10:75:00:00'"},
        {{u"--offset=00;00;00;30"}, "past the last frame of a second (29 at this frame rate)"},
        {{u"--frame-rate=25", u"--offset=00:00:00:25"}, "(24 at this frame rate)"},
        {{u"--timecode=smpte", u"--frame-rate=.5"}, "read at frame rates from 1 to 1000"},
        {{u"--timecode=smpte", u"--frame-rate=5000"}, "read at frame rates from 1 to 1000"},
    };
    for (const auto& c : cases) {
        std::vector<CString> args = {CString(u"quorvale-convert")};
        for (const char16_t* arg : c.args)
            args.emplace_back(arg);
        args.emplace_back(u"x.txt");
        CCliOptions options;
        std::string error;
        EXPECT_EQ(ParseCliArguments(args, options, error), c.error ? 2 : 0) << error;
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    // The value missing altogether.
    for (const char16_t* option : {u"--timecode", u"--offset"}) {
        CliRun run = RunConverter({CString(option)});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(
            run.err.find(std::string(option, option + 4) == "--ti" ? "clock or smpte" : "[-]HH:MM:SS:FF"),
            std::string::npos)
            << run.err;
    }
}

std::string Vtt(const std::string& cues) {
    std::string text = "\xEF\xBB\xBFWEBVTT\r\n\r\n";
    for (char c : cues)
        text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return text;
}

// A film list from an editing program: its labels count 24 frames a second of a 23.976 video.
TEST(QuorvaleConvertTimecode, SmpteReadsFrameCountsAtTheExactRate) {
    CTempDir dir;
    WriteBytes(dir.Path() / "film.txt", "1 01:00:00:00 01:00:02:12 Hello\n2 01:00:03:00 01:00:04:23 World\n");
    WriteBytes(dir.Path() / "ntsc.txt",
               "1 00;01;00;02 00;10;00;00 a\n2 01;00;00;00 01;00;00;01 b\n3 00;01;00;00 00;01;00;05 skipped\n"
               "4 00;75;00;00 00;75;01;00 no such minute\n");
    CliRun run = RunConverter(
        {CString(u"--timecode"), CString(u"smpte"), CString(u"--frame-rate=23.976"), dir.Str("film.txt")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(dir.Path() / "film.vtt"), Vtt("01:00:03.600 --> 01:00:06.103\nHello\n\n"
                                                      "01:00:06.603 --> 01:00:08.563\nWorld\n\n"));

    // HH;MM;SS;FF without a rate: 29.97 drop-frame.
    run = RunConverter({CString(u"--timecode=smpte"), dir.Str("ntsc.txt")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(dir.Path() / "ntsc.vtt"),
              Vtt("00:01:00.060 --> 00:09:59.999\na\n\n"
                  "00:59:59.996 --> 01:00:00.030\nb\n\n" // one frame on
                  "00:00:59.993 --> 00:01:00.160\nskipped\n\n"
                  "01:14:59.962 --> 01:15:00.963\nno such minute\n\n"));
    EXPECT_NE(
        run.err.find("ntsc.txt:3: warning: 00;01;00;00 is a frame number that drop-frame timecode skips\n"),
        std::string::npos)
        << run.err;
    EXPECT_NE(
        run.err.find("ntsc.txt:4: warning: the start time 00;75;00;00 is not a valid time: minutes must be "
                     "below 60\n"),
        std::string::npos)
        << run.err;
}

// A list that counts from a programme start of 10:00:00:00: said, and moved by --offset.
TEST(QuorvaleConvertTimecode, AnOffsetMovesEveryCueAndLeavesOutWhatEndsBeforeZero) {
    CTempDir dir;
    const std::string list = "1 09;59;58;00 09;59;59;00 slate\n"
                             "   more of the slate\n"
                             "2 09;59;59;15 10;00;01;00 across zero\n"
                             "3 10;00;02;00 10;00;03;00 first words\n";
    WriteBytes(dir.Path() / "ep1.txt", list);
    WriteBytes(dir.Path() / "ep2.txt", "1 10;00;00;01 10;00;02;00 Hello\n2 10;00;03;00 10;00;04;00 x\n");

    CliRun run = RunConverter({dir.Str("ep2.txt")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, PathForDisplay(dir.Str("ep2.txt")) +
                           ":1: warning: the first cue starts at 10:00:00.033; a list that counts from a "
                           "programme start of 10:00:00:00 needs --offset=-10:00:00:00\n");
    EXPECT_EQ(ReadBytes(dir.Path() / "ep2.vtt"), Vtt("10:00:00.033 --> 10:00:02.000\nHello\n\n"
                                                     "10:00:03.000 --> 10:00:04.000\nx\n\n"));

    run = RunConverter({CString(u"--offset=-10:00:00:00"), dir.Str()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("programme start"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(dir.Path() / "ep2.vtt"), Vtt("00:00:00.033 --> 00:00:02.000\nHello\n\n"
                                                     "00:00:03.000 --> 00:00:04.000\nx\n\n"));
    EXPECT_EQ(ReadBytes(dir.Path() / "ep1.vtt"), Vtt("00:00:00.000 --> 00:00:01.000\nacross zero\n\n"
                                                     "00:00:02.000 --> 00:00:03.000\nfirst words\n\n"));
    EXPECT_NE(
        run.err.find("ep1.txt:1: warning: the cue ends at -00:00:01.000 once moved by the offset, at or "
                     "before the start of the video: it is left out\n"),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("ep1.txt:3: warning: the cue starts at -00:00:00.505 once moved by the offset, "
                           "before the start of the video: it starts at 00:00:00.000\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(
        run.out.find("2 files converted, 4 cues written, 0 lines passed over, 0 failures, 2 warnings\n"),
        std::string::npos)
        << run.out;

    // Forward, and in the SMPTE reading: the offset's frames count as the list's do.
    run = RunConverter(
        {CString(u"--timecode=smpte"), CString(u"--offset"), CString(u"-09;59;59;15"), dir.Str("ep1.txt")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(dir.Path() / "ep1.vtt"), Vtt("00:00:00.000 --> 00:00:01.502\nacross zero\n\n"
                                                     "00:00:02.503 --> 00:00:03.504\nfirst words\n\n"));
    run = RunConverter({CString(u"--offset=00:00:01.500"), dir.Str("ep1.txt")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(dir.Path() / "ep1.vtt"),
              Vtt("09:59:59.500 --> 10:00:00.500\nslate\n   more of the slate\n\n"
                  "10:00:00.995 --> 10:00:02.500\nacross zero\n\n"
                  "10:00:03.500 --> 10:00:04.500\nfirst words\n\n"));
}

TEST(QuorvaleConvertTimecode, TheJsonSummaryNamesTheReading) {
    CTempDir dir;
    WriteBytes(dir.Path() / "a.txt", "1 00;00;01;00 00;00;02;00 a\n");
    for (const char16_t* reading : {u"clock", u"smpte"}) {
        CliRun run = RunConverter({CString(u"--json"), CString(u"--timecode"), CString(reading), dir.Str()});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("\"timecode\":\"" + std::string(reading, reading + 5) + "\""),
                  std::string::npos)
            << run.out;
    }
}

// Short options without a value go together after one dash, applied in turn (the last of -P and -L
// holds); a group with any other letter, or after --, is not taken apart.
TEST(QuorvaleConvert, ShortOptionsWithoutAValueGoTogether) {
    const struct {
        const char16_t* arg;
        int status;
        bool bDryRun, bVerbose, bFollow, bHelp;
    } cases[] = {
        {u"-nv", 0, true, true, true, false},   {u"-Pv", 0, false, true, false, false},
        {u"-PL", 0, false, false, true, false}, {u"-LnP", 0, true, false, false, false},
        {u"-vh", 0, false, true, true, true},   {u"-nx", 2, false, false, true, false},
        {u"-no", 2, false, false, true, false},
    };
    for (const auto& c : cases) {
        CCliOptions options;
        std::string error;
        EXPECT_EQ(ParseCliArguments({CString(u"quorvale-convert"), CString(c.arg), CString(u"x.txt")},
                                    options, error),
                  c.status)
            << testing_support::Utf16ForDisplay(c.arg);
        if (c.status != 0) {
            EXPECT_NE(error.find("unknown option"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(options.bDryRun, c.bDryRun) << testing_support::Utf16ForDisplay(c.arg);
        EXPECT_EQ(options.bVerbose, c.bVerbose) << testing_support::Utf16ForDisplay(c.arg);
        EXPECT_EQ(options.bEnterFolderLinks, c.bFollow) << testing_support::Utf16ForDisplay(c.arg);
        EXPECT_EQ(options.bHelp, c.bHelp) << testing_support::Utf16ForDisplay(c.arg);
    }
    CCliOptions options;
    std::string error;
    EXPECT_EQ(
        ParseCliArguments({CString(u"quorvale-convert"), CString(u"--"), CString(u"-nv")}, options, error),
        0);
    EXPECT_FALSE(options.bDryRun);
    ASSERT_EQ(options.paths.size(), 1u);
    EXPECT_EQ(options.paths[0], u"-nv");
}

// --help, and /? where Windows tools take it for help; elsewhere /? is a path like any other. The help
// names the account that can do anything on this system, and documentation that is there: Windows has no
// man pages. It fits an 80-column terminal or console window: a line of 80 would leave a blank line
// after it in a console, and a longer one breaks in the middle of a word.
TEST(QuorvaleConvert, PrintsTheHelpForThisSystem) {
    const bool bWindows = kPathSeparator == u'\\';
    for (const char16_t* arg : {u"--help", u"-h", u"/?"}) {
        CliRun help = RunConverter({CString(arg)});
        if (!bWindows && CString(arg) == u"/?") {
            EXPECT_EQ(help.status, 1);
            EXPECT_EQ(help.out.find("Usage:"), std::string::npos) << help.out;
            continue;
        }
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("Usage: quorvale-convert", 0), 0u) << help.out;
        EXPECT_EQ(help.out.find(bWindows ? " root" : "Administrator"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find(bWindows ? "always as an Administrator" : "always when running as root"),
                  std::string::npos)
            << help.out;
        EXPECT_NE(
            help.out.find(bWindows ? "(the fields are in README.txt)" : "(the fields are in the man page)"),
            std::string::npos)
            << help.out;
        EXPECT_EQ(help.out.find(bWindows ? "man page" : "README.txt"), std::string::npos) << help.out;
        size_t lineNumber = 0;
        for (size_t start = 0; start < help.out.size(); ++lineNumber) {
            size_t end = help.out.find('\n', start);
            if (end == std::string::npos)
                end = help.out.size();
            std::string line = help.out.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // ASCII only, so that a byte is a column
            EXPECT_TRUE(
                std::all_of(line.begin(), line.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; }))
                << "line " << lineNumber + 1 << ": " << line;
            EXPECT_LE(line.size(), 79u) << "line " << lineNumber + 1 << ": " << line;
            start = end + 1;
        }
    }
    // After -- it is a path on every system.
    EXPECT_EQ(RunConverter({CString(u"--"), CString(u"/?")}).status, 1);
}

// The version of the build, then the copyright and the licence, the licence last, as GNU tools do.
TEST(QuorvaleConvert, VersionNamesTheLicence) {
    CliRun version = RunConverter({CString(u"--version")});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("quorvale-convert ") + QUORVALE_VERSION + "\n" + QUORVALE_COPYRIGHT +
                               "\n"
                               "This is free software: you are free to change and redistribute it.\n"
                               "There is NO WARRANTY, to the extent permitted by law.\n"
                               "License MIT: <https://opensource.org/license/mit>.\n");
    EXPECT_NE(std::string(QUORVALE_COPYRIGHT).find("The Quorvale developers"), std::string::npos);
}

TEST(QuorvaleConvert, ConvertsFoldersAndFilesAndSaysSo) {
    CTempDir dir;
    std::filesystem::create_directories(dir.Path() / "show" / "s1");
    WriteBytes(dir.Path() / "show" / "s1" / "ep1.txt",
               "intro\n1 00;00;01;00 00;00;02;00 a\n2 00;00;03;00 00;00;04;00 b\n");
    WriteBytes(dir.Path() / "show" / "ep0.txt", "1 00;00;01;00 00;00;02;00 c\n");
    WriteBytes(dir.Path() / "clip.txt", "1 00;00;01;00 00;00;02;00 d\n");
    WriteBytes(dir.Path() / "clip.mp4", "");

    CliRun run = RunConverter({CString(u"-v"), dir.Str("show"), dir.Str("clip.mp4")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("ep1.vtt (2 cues, 1 line before the first cue passed over)"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("3 files converted, 4 cues written, 1 line passed over, 0 failures\n"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "show" / "s1" / "ep1.vtt"));
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "show" / "ep0.vtt"));
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "clip.vtt"));
}

TEST(QuorvaleConvert, FailuresAreNamedAndExitWithOne) {
    CTempDir dir;
    WriteBytes(dir.Path() / "ok.txt", "1 00;00;01;00 00;00;02;00 d\n");
    WriteBytes(dir.Path() / "video.mp4", "");

    CliRun missing = RunConverter({dir.Str("nowhere"), dir.Str("ok.txt")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("cannot find ", 0), 0u) << missing.err;
    EXPECT_NE(missing.err.find("nowhere: "), std::string::npos) << missing.err;
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "ok.vtt")); // the other paths are still converted

    CliRun noSubtitles = RunConverter({dir.Str("video.mp4")});
    EXPECT_EQ(noSubtitles.status, 1);
    EXPECT_EQ(noSubtitles.err.rfind("cannot open ", 0), 0u) << noSubtitles.err;
    EXPECT_NE(noSubtitles.err.find("video.txt: "), std::string::npos) << noSubtitles.err;
    EXPECT_NE(noSubtitles.out.find("0 files converted, 0 cues written, 0 lines passed over, 1 failure\n"),
              std::string::npos)
        << noSubtitles.out;
}

// Where the PATHs given would make one .vtt twice (both letter cases of a title named, or a folder and
// a file in it), the first keeps it and the other is passed over with a reason, as in a walk; the
// summary counts the lists passed over. The same list given twice is converted twice, to the same file.
TEST(QuorvaleConvert, EachVttIsMadeFromTheFirstListGiven) {
    if (kNamesIgnoreCase)
        GTEST_SKIP() << "x.txt and x.TXT are one file here";
    CTempDir dir;
    WriteBytes(dir.Path() / "x.txt", "1 00;00;01;00 00;00;02;00 lower\n");
    WriteBytes(dir.Path() / "x.TXT", "1 00;00;01;00 00;00;02;00 UPPER\n");
    const CString lower = dir.Str("x.txt"), upper = dir.Str("x.TXT"), folder = dir.Str();
    const struct {
        std::vector<CString> args;
        const char* kept;       // the text x.vtt holds
        const char* passedOver; // the list named as passed over, or nullptr
        const char* summary;
    } cases[] = {
        {{lower, upper},
         "lower",
         "x.TXT",
         "1 file converted, 1 cue written, 0 lines passed over, 0 failures, "
         "1 file passed over\n"},
        {{upper, lower},
         "UPPER",
         "x.txt",
         "1 file converted, 1 cue written, 0 lines passed over, 0 failures, "
         "1 file passed over\n"},
        {{folder, upper},
         "lower",
         "x.TXT",
         "1 file converted, 1 cue written, 0 lines passed over, 0 failures, "
         "2 files passed over\n"},
        {{lower, lower},
         "lower",
         nullptr,
         "2 files converted, 2 cues written, 0 lines passed over, 0 failures\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir.Path() / "x.vtt");
        CliRun run = RunConverter(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(ReadBytes(dir.Path() / "x.vtt").find(c.kept), std::string::npos) << c.kept;
        if (c.passedOver)
            EXPECT_NE(run.err.find("passed over " + PathForDisplay(dir.Str(c.passedOver)) +
                                   ": x.vtt is made from "),
                      std::string::npos)
                << run.err;
        else
            EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find(c.summary), std::string::npos) << run.out;
    }
}

// Under -P a link is not read, so it makes no .vtt and keeps no list of its title from making one:
// beside a link z.txt, the real z.TXT is converted.
TEST(QuorvaleConvert, NoDereferenceLinkClaimsNoTitle) {
    if (kNamesIgnoreCase)
        GTEST_SKIP() << "z.txt and z.TXT are one file here";
    namespace fs = std::filesystem;
    CTempDir dir;
    fs::create_directories(dir.Path() / "tree");
    WriteBytes(dir.Path() / "elsewhere.txt", "1 00;00;01;00 00;00;02;00 elsewhere\n");
    WriteBytes(dir.Path() / "tree" / "z.TXT", "1 00;00;01;00 00;00;02;00 real\n");
    std::error_code ec;
    fs::create_symlink(dir.Path() / "elsewhere.txt", dir.Path() / "tree" / "z.txt", ec);
    if (ec)
        GTEST_SKIP() << "no links here: " << ec.message();
    CliRun run = RunConverter({CString(u"-P"), CString(u"-v"), dir.Str("tree")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("passed over " + PathForDisplay(dir.Str("tree/z.txt")) + ": a link\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("1 file converted"), std::string::npos) << run.out;
    EXPECT_NE(ReadBytes(dir.Path() / "tree" / "z.vtt").find("real"), std::string::npos);
}

// A name may hold control characters: each failure still takes one line, and nothing in a name reaches
// the terminal as a control sequence.
TEST(QuorvaleConvert, ControlCharactersInNamesAreShownEscaped) {
    const struct {
        const char16_t* name;
        const char* shown;
    } cases[] = {
        {u"no\nsuch", "no\\nsuch"},
        {u"clear\x1B[2J", "clear\\x1B[2J"},
        {u"cr\rtab\t", "cr\\rtab\\t"},
        {u"del\x7F", "del\\x7F"},
        // U+009B, the one-character CSI
        {u"csi\u009B31m", "csi\\u009B31m"},
        // and as the single byte 0x9B of a name that is not UTF-8, which an 8-bit terminal obeys
        {u"byte\xDC9B"
         u"31m",
         "byte\\x9B31m"},
        {u"c1\xDC80\xDC9F", "c1\\x80\\x9F"},
        // Bidirectional overrides and isolates would show the rest of the line reversed.
        {u"rlo\u202Egnp.exe", "rlo\\u202Egnp.exe"},
        {u"lre\u202Ax\u202Cpdf", "lre\\u202Ax\\u202Cpdf"},
        {u"iso\u2066x\u2069", "iso\\u2066x\\u2069"},
    };
    for (const auto& c : cases) {
        CTempDir dir;
        CliRun run = RunConverter({dir.Str() + kPathSeparator + c.name});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("cannot find ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.shown), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(run.err.find('\x1B'), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("\xC2\x9B"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\x9B'), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("\xE2\x80\xAE"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("\xE2\x81\xA6"), std::string::npos) << run.err;
    }
}

// -P keeps a walk inside the trees named: a link to a folder met on the way is not entered and a link
// to a file is not read, but a PATH that is itself a link is followed.
TEST(QuorvaleConvert, NoDereferenceStaysInsideTheTree) {
    namespace fs = std::filesystem;
    CTempDir dir;
    fs::create_directories(dir.Path() / "tree");
    fs::create_directories(dir.Path() / "outside");
    WriteBytes(dir.Path() / "tree" / "in.txt", "1 0;0;1;0 0;0;2;0 a\n");
    WriteBytes(dir.Path() / "outside" / "out.txt", "1 0;0;1;0 0;0;2;0 b\n");
    std::error_code ec;
    fs::create_directory_symlink(dir.Path() / "outside", dir.Path() / "tree" / "escape", ec);
    if (ec)
        GTEST_SKIP() << "no links to folders here: " << ec.message();

    fs::create_symlink(dir.Path() / "outside" / "out.txt", dir.Path() / "tree" / "notes.txt");

    CliRun run = RunConverter({CString(u"-P"), CString(u"-v"), dir.Str("tree")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("escape: a link to a folder (--no-dereference)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("passed over " + (dir.Path() / "tree" / "notes.txt").string() + ": a link\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("1 file converted"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(dir.Path() / "tree" / "in.vtt"));
    EXPECT_FALSE(fs::exists(dir.Path() / "tree" / "notes.vtt"));
    EXPECT_FALSE(fs::exists(dir.Path() / "outside" / "out.vtt"));
    // Without -v a link passed over is not a thing to report.
    CliRun quiet = RunConverter({CString(u"-P"), dir.Str("tree")});
    EXPECT_EQ(quiet.out.find("a link"), std::string::npos) << quiet.out;
    EXPECT_EQ(quiet.err.find("a link"), std::string::npos) << quiet.err;
    CliRun namedFile = RunConverter({CString(u"-P"), dir.Str("tree/notes.txt")});
    EXPECT_EQ(namedFile.status, 0) << namedFile.err;
    EXPECT_TRUE(fs::exists(dir.Path() / "tree" / "notes.vtt"));

    // The last of -P and -L holds.
    for (const char16_t* option : {u"--no-dereference", u"-L"}) {
        CliRun named = RunConverter({CString(u"-P"), CString(option), dir.Str("tree/escape")});
        EXPECT_EQ(named.status, 0) << named.err;
        EXPECT_TRUE(fs::exists(dir.Path() / "outside" / "out.vtt"))
            << testing_support::Utf16ForDisplay(option);
        fs::remove(dir.Path() / "outside" / "out.vtt");
    }
    CliRun followed = RunConverter({CString(u"-P"), CString(u"-L"), dir.Str("tree")});
    EXPECT_EQ(followed.status, 0) << followed.err;
    EXPECT_TRUE(fs::exists(dir.Path() / "outside" / "out.vtt"));
}

// A console that is not told to read escape sequences shows them as text: the progress line is
// cleared with spaces.
TEST(QuorvaleConvert, ProgressLineIsClearedWithoutEscapeSequences) {
    CTempDir dir;
    WriteBytes(dir.Path() / "a.txt", "1 00;00;01;00 00;00;02;00 a\n");
    CliRun run = RunConverter({dir.Str()}, true);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_NE(run.err.find("1 file"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x1B'), std::string::npos) << testing_support::Hex(run.err);
    EXPECT_EQ(run.err.back(), '\r') << testing_support::Hex(run.err);
}

} // namespace

namespace {

TEST(QuorvaleConvert, AReportThatCannotBeWrittenIsAFailure) {
    std::FILE* full = std::fopen("/dev/full", "w");
    if (!full)
        GTEST_SKIP() << "no /dev/full on this system";
    CTempDir dir;
    WriteBytes(dir.Path() / "ok.txt", "1 00;00;01;00 00;00;02;00 d\n");
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(err);
    int status = RunCli({CString(u"quorvale-convert"), dir.Str("ok.txt")}, full, err, false);
    std::fclose(full);
    std::string errText = ReadStream(err);
    std::fclose(err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errText.rfind("cannot write the report: ", 0), 0u) << errText;
}

#ifdef __GLIBC__
// A report line that could not be written makes the exit status 1, and the JSON summary, written
// after it, says so too.
TEST(QuorvaleConvert, TheSummarySaysTheStatusOfAReportCutShort) {
    struct CCookie {
        int nWrites = 0;
        std::string text;
    } cookie;
    cookie_io_functions_t calls = {};
    // The first write fails; the rest go through.
    calls.write = [](void* p, const char* buf, size_t n) -> ssize_t {
        auto* c = static_cast<CCookie*>(p);
        if (c->nWrites++ == 0) {
            errno = EIO;
            return -1;
        }
        c->text.append(buf, n);
        return static_cast<ssize_t>(n);
    };
    std::FILE* out = fopencookie(&cookie, "w", calls);
    ASSERT_TRUE(out);
    CTempDir dir;
    WriteBytes(dir.Path() / "a.txt", "1 00;00;01;00 00;00;02;00 a\n");
    WriteBytes(dir.Path() / "b.txt", "1 00;00;01;00 00;00;02;00 b\n");
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(err);
    int status = RunCli({CString(u"quorvale-convert"), CString(u"--json"), dir.Str()}, out, err, false);
    std::fclose(out);
    std::string errText = ReadStream(err);
    std::fclose(err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errText.rfind("cannot write the report: ", 0), 0u) << errText;
    EXPECT_NE(cookie.text.find("\"exit_status\":1}\n"), std::string::npos) << cookie.text;
}
#endif

} // namespace

namespace {

// A relative path written with "/", in the system's own form.
std::filesystem::path P(const char* relative) {
    return std::filesystem::path(relative).make_preferred();
}

// Every file below root with its bytes and modification time, to show a tree unchanged.
std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>>
Snapshot(const std::filesystem::path& root) {
    std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        files[std::filesystem::relative(entry.path(), root).generic_string()] = {
            entry.is_regular_file() ? ReadBytes(entry.path()) : std::string("<folder>"),
            std::filesystem::last_write_time(entry.path())};
    return files;
}

// Every .vtt below root with its bytes.
std::map<std::string, std::string> VttFiles(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().extension() == ".vtt")
            files[std::filesystem::relative(entry.path(), root).generic_string()] = ReadBytes(entry.path());
    return files;
}

void WriteTree(const std::filesystem::path& root) {
    std::filesystem::create_directories(root / "s1" / "extras");
    std::filesystem::create_directories(root / "s2");
    std::filesystem::create_directories(root / "empty");
    WriteBytes(root / "s1" / "ep1.txt", "1 00;00;01;00 00;00;02;00 one\n");
    std::string utf16 = "\xFF\xFE";
    for (char c : "1 00;00;01;00 00;00;02;00 x\r\n"s)
        utf16 += {c, '\0'};
    WriteBytes(root / "s1" / "extras" / "making-of.txt", utf16);
    WriteBytes(root / "s2" / "ep2.TXT", "1 00;00;03;00 00;00;04;00 caf\xE9\r\n");
    WriteBytes(root / "s2" / "notes.md", "not a list");
    WriteBytes(root / "top.txt", "title\n1 00;00;05;00 00;00;06;00 top\n");
}

} // namespace

// -o writes the same .vtt files as a conversion in place, in the same places under DIR, and leaves the
// tree it reads as it was, to the byte and to the modification time.
TEST(QuorvaleConvertOutputDir, MirrorsTheTreeAndOnlyReadsIt) {
    CTempDir dir;
    WriteTree(dir.Path() / "src");
    WriteTree(dir.Path() / "inplace");
    auto before = Snapshot(dir.Path() / "src");

    CliRun inPlace = RunConverter({dir.Str("inplace")});
    ASSERT_EQ(inPlace.status, 0) << inPlace.err;
    for (const char16_t* option : {u"-o", u"--output-dir"}) {
        std::filesystem::remove_all(dir.Path() / "out");
        CliRun run = RunConverter({CString(option), dir.Str(P("out/public/subs/")), dir.Str("src")});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("4 files converted, 4 cues written, 1 line passed over, 0 failures\n"),
                  std::string::npos)
            << run.out;
        auto expected = VttFiles(dir.Path() / "inplace");
        ASSERT_EQ(expected.size(), 4u);
        auto written = VttFiles(dir.Path() / "out" / "public" / "subs");
        EXPECT_EQ(written.size(), expected.size());
        for (const auto& [name, bytes] : expected)
            EXPECT_BYTES_EQ(bytes, written[name]) << name;
        // Folders only where something was written.
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out" / "public" / "subs" / "empty"));
        EXPECT_TRUE(Snapshot(dir.Path() / "src") == before) << "the source tree changed";
    }

    // A file PATH puts its .vtt straight into DIR, with --output-dir=DIR too.
    CliRun file =
        RunConverter({CString(u"--output-dir=") + dir.Str("flat"), dir.Str("src/s1/extras/making-of.txt")});
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(testing_support::NamesIn(dir.Path() / "flat"), std::set<std::string>{"making-of.vtt"});
    // A dry run makes nothing, not even DIR.
    CliRun dry = RunConverter({CString(u"-n"), CString(u"-o"), dir.Str("dry"), dir.Str("src")});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find(P("dry/s1/ep1.vtt").string() + " (1 cue)"), std::string::npos) << dry.out;
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "dry"));
}

// Under DIR the same rules hold as beside the lists: an existing .vtt is replaced whole, a read-only one
// is not, x.TXT beside x.txt is passed over; and DIR inside the PATH is not walked.
TEST(QuorvaleConvertOutputDir, KeepsTheRulesOfWritingBesideTheList) {
    CTempDir dir;
    std::filesystem::create_directories(dir.Path() / "subs" / "out");
    WriteBytes(dir.Path() / "subs" / "a.txt", "1 00;00;01;00 00;00;02;00 a\n");
    WriteBytes(dir.Path() / "subs" / "b.txt", "1 00;00;01;00 00;00;02;00 b\n");
    WriteBytes(dir.Path() / "subs" / "c.txt", "1 00;00;01;00 00;00;02;00 c\n");
    WriteBytes(dir.Path() / "subs" / "out" / "b.vtt", "old b, read-only");
    WriteBytes(dir.Path() / "subs" / "out" / "c.vtt", "old c, replaced");
    WriteBytes(dir.Path() / "subs" / "out" / "stray.txt", "1 00;00;01;00 00;00;02;00 not walked\n");
    std::filesystem::permissions(dir.Path() / "subs" / "out" / "b.vtt", std::filesystem::perms::all,
                                 std::filesystem::perm_options::remove);
    bool bCaseSensitive = !kNamesIgnoreCase;
    if (bCaseSensitive)
        WriteBytes(dir.Path() / "subs" / "a.TXT", "1 00;00;01;00 00;00;02;00 A\n");

    CliRun run = RunConverter({CString(u"-v"), CString(u"-o"), dir.Str(P("subs/out")), dir.Str("subs")});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.err.find(P("out/b.vtt").string() + ": the file is read-only\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(ReadBytes(dir.Path() / "subs" / "out" / "b.vtt"), "old b, read-only");
    EXPECT_EQ(ReadBytes(dir.Path() / "subs" / "out" / "c.vtt").substr(0, 11), "\xEF\xBB\xBFWEBVTT\r\n");
    EXPECT_NE(run.out.find("out: the output folder (-o)\n"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "subs" / "out" / "stray.vtt"));
    if (bCaseSensitive) {
        EXPECT_NE(run.err.find("a.TXT: a.vtt is made from a.txt\n"), std::string::npos) << run.err;
    }
    std::set<std::string> expected = {"a.vtt", "b.vtt", "c.vtt", "stray.txt"};
    EXPECT_EQ(testing_support::NamesIn(dir.Path() / "subs" / "out"), expected); // no temporary file left
}

// Two PATHs whose .vtt files would land on one file: the first keeps it, the other is passed over and
// said so, which is no failure. A DIR that cannot be made fails every file it would have held.
TEST(QuorvaleConvertOutputDir, CollisionsAndAFolderThatCannotBeMade) {
    CTempDir dir;
    std::filesystem::create_directories(dir.Path() / "one");
    std::filesystem::create_directories(dir.Path() / "two");
    WriteBytes(dir.Path() / "one" / "ep1.txt", "1 00;00;01;00 00;00;02;00 first\n");
    WriteBytes(dir.Path() / "two" / "ep1.txt", "1 00;00;01;00 00;00;02;00 second\n");
    WriteBytes(dir.Path() / "two" / "ep2.txt", "1 00;00;01;00 00;00;02;00 second only\n");

    CliRun run = RunConverter({CString(u"-o"), dir.Str("out"), dir.Str("one"), dir.Str("two")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("passed over " + PathForDisplay(dir.Str(P("two/ep1.txt"))) + ": " +
                           PathForDisplay(dir.Str(P("out/ep1.vtt"))) + " is made from " +
                           PathForDisplay(dir.Str(P("one/ep1.txt"))) + "\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(ReadBytes(dir.Path() / "out" / "ep1.vtt").find("first"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "out" / "ep2.vtt"));
    // A file PATH lands on the same .vtt as a folder PATH's file.
    CliRun mixed = RunConverter(
        {CString(u"-n"), CString(u"-o"), dir.Str("out2"), dir.Str("one"), dir.Str(P("two/ep1.txt"))});
    EXPECT_NE(mixed.err.find("ep1.vtt is made from "), std::string::npos) << mixed.err;
    // Where names ignore letter case, EP1.vtt is ep1.vtt: the first still keeps it.
    std::filesystem::create_directories(dir.Path() / "three");
    WriteBytes(dir.Path() / "three" / "EP1.txt", "1 00;00;01;00 00;00;02;00 third\n");
    CliRun cased = RunConverter({CString(u"-o"), dir.Str("out3"), dir.Str("one"), dir.Str("three")});
    EXPECT_EQ(cased.err.find("EP1.vtt is made from ") != std::string::npos, kNamesIgnoreCase) << cased.err;
    EXPECT_NE(ReadBytes(dir.Path() / "out3" / "ep1.vtt").find("first"), std::string::npos);

    // Below a file, no folder can be made; not even root can.
    WriteBytes(dir.Path() / "file", "");
    CliRun blocked = RunConverter({CString(u"-o"), dir.Str(P("file/out")), dir.Str("two")});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_NE(blocked.err.find("cannot create " + PathForDisplay(dir.Str(P("file/out/ep1.vtt"))) +
                               ": cannot make the folder " + PathForDisplay(dir.Str(P("file/out"))) + ": "),
              std::string::npos)
        << blocked.err;
    EXPECT_NE(blocked.out.find("0 files converted, 0 cues written, 0 lines passed over, 2 failures\n"),
              std::string::npos)
        << blocked.out;
}

// DIR itself is followed like any PATH given, but under -P a link inside it is not written through: the
// .vtt that would go there is a failure, and nothing outside is touched. Without -P it is followed.
TEST(QuorvaleConvertOutputDir, NoDereferenceWritesNothingThroughALinkUnderDir) {
    namespace fs = std::filesystem;
    CTempDir dir;
    fs::create_directories(dir.Path() / "tree" / "a");
    fs::create_directories(dir.Path() / "tree" / "out");
    fs::create_directories(dir.Path() / "outside");
    fs::create_directories(dir.Path() / "real");
    WriteBytes(dir.Path() / "tree" / "a" / "x.txt", "1 00;00;01;00 00;00;02;00 x\n");
    WriteBytes(dir.Path() / "tree" / "top.txt", "1 00;00;01;00 00;00;02;00 top\n");
    WriteBytes(dir.Path() / "outside" / "x.vtt", "kept");
    std::error_code ec;
    fs::create_directory_symlink(fs::path("..") / ".." / "outside", dir.Path() / "tree" / "out" / "a", ec);
    if (ec)
        GTEST_SKIP() << "no links to folders here: " << ec.message();
    fs::create_directory_symlink(dir.Path() / "real", dir.Path() / "linked-out");

    CliRun run = RunConverter({CString(u"-P"), CString(u"-o"), dir.Str(P("linked-out")), dir.Str("tree")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir.Path() / "real" / "top.vtt"));
    EXPECT_TRUE(fs::exists(dir.Path() / "real" / "a" / "x.vtt"));

    CliRun refused = RunConverter({CString(u"-P"), CString(u"-o"), dir.Str(P("tree/out")), dir.Str("tree")});
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_NE(refused.err.find("cannot create " + PathForDisplay(dir.Str(P("tree/out/a/x.vtt"))) +
                               ": the folder " + PathForDisplay(dir.Str(P("tree/out/a"))) +
                               " is a link, and links are not followed\n"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.out.find("1 file converted, 1 cue written, 0 lines passed over, 1 failure\n"),
              std::string::npos)
        << refused.out;
    EXPECT_TRUE(fs::exists(dir.Path() / "tree" / "out" / "top.vtt"));
    EXPECT_EQ(ReadBytes(dir.Path() / "outside" / "x.vtt"), "kept");
    EXPECT_EQ(testing_support::NamesIn(dir.Path() / "outside"), std::set<std::string>{"x.vtt"});

    CliRun followed = RunConverter({CString(u"-o"), dir.Str(P("tree/out")), dir.Str("tree")});
    EXPECT_EQ(followed.status, 0) << followed.err;
    EXPECT_NE(ReadBytes(dir.Path() / "outside" / "x.vtt"), "kept");
}

// --json: one object a line for each event, the summary last, nothing else on standard output, no
// progress line even on a terminal, the exit status as without it. (A real JSON parser reads these
// lines in cli_pipeline_test.sh.)
TEST(QuorvaleConvertJson, OneObjectALineForEveryEvent) {
    CTempDir dir;
    WriteBytes(dir.Path() / "a.txt", "1 00;00;01;00 00;00;02;00 a \"quoted\"\n2 1;2;3;4 1;2;5;6 bad\n");
    WriteBytes(dir.Path() / "noread.mp4", "");
    bool bCaseSensitive = !kNamesIgnoreCase;
    if (bCaseSensitive)
        WriteBytes(dir.Path() / "a.TXT", "1 00;00;01;00 00;00;02;00 A\n");

    CliRun run = RunConverter({CString(u"--json"), dir.Str(), dir.Str("noread.mp4")}, true);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(run.out.substr(at, end - at));
    std::vector<std::string> expectedStarts = {
        "{\"type\":\"file\",\"input\":",
        "{\"type\":\"failure\",\"path\":",
        // passed_over counts lines before a first cue; files_passed_over the lists left as they are.
        "{\"type\":\"summary\",\"files\":1,\"cues\":2,\"passed_over\":0,\"files_passed_over\":"s +
            (bCaseSensitive ? "1" : "0") +
            ",\"failures\":1,\"warnings\":2,\"dry_run\":false,\"timecode\":\"clock\",\"guidelines\":false,"
            "\"exit_status\":1}",
    };
    if (bCaseSensitive)
        expectedStarts.insert(expectedStarts.begin(), "{\"type\":\"passed_over\",\"path\":");
    ASSERT_EQ(lines.size(), expectedStarts.size()) << run.out;
    for (size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(lines[i].rfind(expectedStarts[i], 0), 0u) << lines[i];
    const std::string& file = lines[bCaseSensitive ? 1 : 0];
    EXPECT_NE(file.find("a.vtt\",\"cues\":2,\"passed_over\":0,\"warnings\":[{\"line\":2,\"message\":\"the "
                        "start time 1:2:3.132 is not a WebVTT time: hours need two digits\"},{\"line\":2,"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("],\"more_warnings\":0}"), std::string::npos) << file;
    EXPECT_NE(lines[bCaseSensitive ? 2 : 1].find("noread.txt\",\"verb\":\"open\",\"reason\":\""),
              std::string::npos)
        << lines[1];
}

// A string of any bytes stays one valid JSON string: quotes, backslashes and controls escaped, bytes
// that are not UTF-8 replaced; a path that is not UTF-8 keeps its bytes in "<key>_bytes".
TEST(QuorvaleConvertJson, StringsAreEscapedAndPathsKeepTheirBytes) {
    const struct {
        std::string_view text;
        const char* json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
        {"\n\r\t\x01\x1F\x7F", "\"\\n\\r\\t\\u0001\\u001f\x7F\""},
        {"caf\xC3\xA9 \xE2\x80\xAE \xF0\x9F\x8E\xAC", "\"caf\xC3\xA9 \xE2\x80\xAE \xF0\x9F\x8E\xAC\""},
        {"\xE9t\xE9", "\"\xEF\xBF\xBDt\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // a surrogate in UTF-8's form
        {std::string_view("\0", 1), "\"\\u0000\""},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendJsonString(out, c.text);
        EXPECT_BYTES_EQ(c.json, out);
    }
    CJsonLine utf8;
    EXPECT_EQ(utf8.Path("path", CString(u"d/\u00E9.txt")).Finish(), "{\"path\":\"d/\xC3\xA9.txt\"}\n");
    if (!kNamesIgnoreCase) { // POSIX: a name's byte that is not UTF-8 is held as U+DC80..U+DCFF
        CJsonLine bytes;
        EXPECT_EQ(bytes.Path("path", CString(u"d/\xDCE9t\xDCE9.txt")).Finish(),
                  "{\"path\":\"d/\xEF\xBF\xBDt\xEF\xBF\xBD.txt\",\"path_bytes\":\"642fe974e92e747874\"}\n");
    } else { // Windows: a lone surrogate, kept as WTF-8
        CJsonLine lone;
        EXPECT_EQ(lone.Path("path", CString(u"d\xD800")).Finish(),
                  "{\"path\":\"d\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\",\"path_bytes\":\"64eda080\"}\n");
    }
}
