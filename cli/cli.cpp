// quorvale-convert: converts subtitle lists into WebVTT files from the command line, says what it did
// and sets an exit status.
#include "cli/cli.h"

#include "cli/json_line.h"
#include "convert/convert_folder.h"
#include "convert/convert_options.h"
#include "convert/timecode.h"
#include "platform/console.h"
#include "platform/file_find.h"
#include "platform/paths.h"
#include "platform/standard_streams.h"
#include "platform/utf8.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] = "Usage: quorvale-convert [options] PATH...\n"
                      "\n"
                      "Converts subtitle lists (.txt, one cue per line with HH;MM;SS;FF times, or\n"
                      "HH:MM:SS:FF in lists made for PAL video) into WebVTT files (.vtt) written\n"
                      "beside them (or under -o DIR).\n"
                      "\n"
                      "  PATH               a folder: every .txt file in it and in all folders below\n"
                      "                     it is converted;\n"
                      "                     a file: the .txt file of its title in its folder is\n"
                      "                     converted (ep1.txt converts ep1.txt, ep1.mp4 converts\n"
                      "                     ep1.txt too);\n"
                      "                     a single dash (-): the list on standard input, its WebVTT\n"
                      "                     to standard output (the report then goes to standard\n"
                      "                     error)\n"
                      "  -o, --output-dir DIR\n"
                      "                     write the .vtt files under DIR, not beside their lists:\n"
                      "                     the tree below a folder PATH is mirrored there, a file\n"
                      "                     PATH's .vtt goes straight into it; folders are made as\n"
                      "                     needed, and the PATHs are only read\n"
                      "  -P, --no-dereference\n"
                      "                     follow no link found inside a PATH: a link to a folder is\n"
                      "                     not entered, a link to a file not read (a PATH that is\n"
                      "                     itself a link is still followed); use it to convert trees\n"
                      "                     you do not trust, and always when running as root, so that\n"
                      "                     a planted link cannot lead the walk out of the tree to\n"
                      "                     read lists or replace .vtt files elsewhere; with -o, no\n"
                      "                     .vtt is written through a link inside DIR\n"
                      "  -L, --dereference  follow links wherever they lead (the default)\n"
                      "  -v, --verbose      print a line for every file converted and every folder or\n"
                      "                     link passed over\n"
                      "  -n, --dry-run      read and check everything, say what would be written,\n"
                      "                     write nothing\n"
                      "      --frame-rate RATE\n"
                      "                     the lists count RATE frames a second (23.976, 25, 29.97,\n"
                      "                     30, ...): a frame is 1000/RATE ms; without it a frame of\n"
                      "                     HH;MM;SS;FF is 33 ms, of HH:MM:SS:FF 40 ms\n"
                      "      --timecode clock|smpte\n"
                      "                     how the times count: clock (the default) takes their\n"
                      "                     hours, minutes and seconds as written; smpte reads\n"
                      "                     HH:MM:SS:FF as a video editor's frame count at the\n"
                      "                     exact rate (23.976 is 24000/1001), drop-frame where\n"
                      "                     a ';' stands before the frames at 29.97 and 59.94;\n"
                      "                     without --frame-rate HH;MM;SS;FF is 29.97 drop-frame\n"
                      "                     and HH:MM:SS:FF 25\n"
                      "      --offset TIME  add TIME to every time: [-]HH:MM:SS:FF (frames counted\n"
                      "                     as the list's) or [-]HH:MM:SS.mmm; a list that counts\n"
                      "                     from a programme start of 10:00:00:00 takes\n"
                      "                     --offset=-10:00:00:00; a cue that then ends at or\n"
                      "                     before 0 is left out, one that starts before 0\n"
                      "                     starts at 0 (both warned about)\n"
                      "      --encoding NAME\n"
                      "                     the code page of lines that are not UTF-8 (default\n"
                      "                     windows-1252): cp949 (euc-kr), shift_jis (cp932), gbk\n"
                      "                     (cp936), gb18030, big5 (cp950), windows-1250 to\n"
                      "                     windows-1258 (cp1250 ...), iso-8859-1 to iso-8859-11,\n"
                      "                     iso-8859-13 to iso-8859-16 (on Windows not -10, -14, -16),\n"
                      "                     koi8-r, koi8-u, cp874; letter case, '-' and '_' do not\n"
                      "                     count\n"
                      "      --guidelines   check each cue against the limits of delivery guidelines,\n"
                      "                     warning of each cue past one: at most 17 characters a\n"
                      "                     second, 42 characters on a line, 2 lines, shown for\n"
                      "                     0.833 to 7 s, 2 frames between cues; the options below\n"
                      "                     set one limit each, and turn the checks on too\n"
                      "      --max-cps N    characters a second, spaces included (default 17)\n"
                      "      --max-chars N  characters on a line (default 42)\n"
                      "      --max-lines N  lines of a cue (default 2)\n"
                      "      --min-duration SEC\n"
                      "                     the shortest time a cue is shown (default 0.833)\n"
                      "      --max-duration SEC\n"
                      "                     the longest time a cue is shown (default 7)\n"
                      "      --min-gap FRAMES\n"
                      "                     frames from a cue's end to the next cue's start, at the\n"
                      "                     list's frame rate (default 2)\n"
                      "      --strict       count warnings as failures (exit status 1)\n"
                      "      --json         report as JSON Lines, one object per event, for scripts\n"
                      "                     (the fields are in the man page); no progress line\n"
                      "  -h, --help         print this help and exit\n"
                      "      --version      print the version and exit\n"
                      "\n"
                      "Options without a value may be given together: -nv is -n -v.\n"
                      "\n"
                      "A cue whose times a WebVTT player will refuse or show wrongly (a time that is\n"
                      "not HH:MM:SS.mmm with minutes and seconds below 60, a cue that ends before it\n"
                      "starts or starts before the cue above it, a frame number past the frames of a\n"
                      "second) is still written, and named on standard error as FILE:LINE: warning:\n"
                      "WHAT. So is a line with bytes that are not characters of the code page given\n"
                      "with --encoding (they are written as U+FFFD).\n"
                      "A list whose first cue starts an hour or more in is warned about too:\n"
                      "it likely counts from a programme start, and needs --offset.\n"
                      "With --guidelines, each cue past a limit is named too, on its cue line.\n"
                      "\n"
                      "Each folder is converted once, however many links lead to it. Of x.txt and\n"
                      "x.TXT in one folder only x.txt is converted, as both would make x.vtt.\n"
                      "\n"
                      "Exit status: 0 when every subtitle file found was converted, 1 when any could\n"
                      "not be or a PATH does not exist (or, with --strict, anything was warned about),\n"
                      "2 for a usage error.\n";

// Windows tools print their help for /?. There the user who may do anything is an Administrator, not
// root, and there is no man page: README.txt beside the programs holds the JSON fields. Each pair is
// {this help's words, Windows' words}, the Windows words no longer, so the help keeps within 79 columns.
bool OnWindows() {
    return kPathSeparator == u'\\';
}

struct CWindowsWording {
    const char* pszHere;
    const char* pszWindows;
};
constexpr CWindowsWording kWindowsWording[] = {
    {"when running as root", "as an Administrator"},
    {"in the man page", "in README.txt"},
};

std::string HelpText() {
    std::string text = kUsage;
    if (OnWindows()) {
        for (const CWindowsWording& words : kWindowsWording) {
            const std::string here = words.pszHere;
            for (size_t at = text.find(here); at != std::string::npos; at = text.find(here, at))
                text.replace(at, here.size(), words.pszWindows);
        }
    }
    return text;
}

// The most warnings shown for one file; the rest are counted.
constexpr uint64_t kWarningsShownPerFile = 5;

// A name may hold any character but the separator and NUL. Shown as it stands, a line feed would split
// a message in two, an escape sequence would drive the terminal and a bidirectional override would
// show the rest of the line reversed. So these are shown as C escapes: the C0 controls and DEL, the C1
// controls (as characters, and as the single bytes 0x80-0x9F of a name that is not UTF-8, which an
// 8-bit terminal takes for controls: CSI is 0x9B), and the embeddings, overrides and isolates
// U+202A-U+202E and U+2066-U+2069.
constexpr char16_t kEscapedByteFirst = 0xDC80; // the name codec's form of a byte that is not UTF-8

bool IsShownEscaped(char16_t ch) {
    return ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch <= 0x9F) || (ch >= 0x202A && ch <= 0x202E) ||
           (ch >= 0x2066 && ch <= 0x2069) || (ch >= kEscapedByteFirst && ch <= kEscapedByteFirst + 0x1F);
}

std::string ForMessage(const CString& strText) {
    std::u16string shown;
    for (char16_t ch : strText.Str()) {
        if (!IsShownEscaped(ch)) {
            shown += ch;
            continue;
        }
        char escape[8];
        if (ch == u'\n')
            std::snprintf(escape, sizeof escape, "\\n");
        else if (ch == u'\r')
            std::snprintf(escape, sizeof escape, "\\r");
        else if (ch == u'\t')
            std::snprintf(escape, sizeof escape, "\\t");
        else if (ch >= kEscapedByteFirst) // the byte itself
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(ch - 0xDC00));
        else if (ch >= 0x80)
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(ch));
        else
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(ch));
        for (const char* p = escape; *p; p++)
            shown += static_cast<char16_t>(*p);
    }
    return PathForDisplay(CString(std::move(shown)));
}

// The text cut to nUnits UTF-16 units (never inside a surrogate pair), and "..." after it, where it
// was longer.
CString ShortenedText(const CString& strText, size_t nUnits) {
    if (strText.Size() <= nUnits)
        return strText;
    return CString(strText.Str().substr(0, UnitsToKeep(strText.Str(), nUnits)) + u"...");
}

// The report: plain words, or with --json one JSON object a line. Counts what happened either way.
class CReporter : public CConvertObserver {
  public:
    CReporter(const CCliOptions& options, std::FILE* out, std::FILE* err, bool bProgress)
        : m_options(options), m_out(out), m_err(err), m_bProgress(bProgress && !options.bJson) {
        // Each JSON line leaves in one write, so that the lines of processes that write to one file
        // (xargs -P, a file opened for appending) never mix: WriteText writes it so on POSIX, and
        // elsewhere a buffer that holds any line (its warnings' texts are cut short) is emptied after
        // every line.
        if (options.bJson)
            std::setvbuf(m_out, nullptr, _IOFBF, kJsonBufferBytes);
    }

    CConvertSettings Settings() const override {
        CConvertSettings settings;
        settings.rate = m_options.frameRate;
        settings.timecode = m_options.timecode;
        settings.offset = m_options.offset;
        settings.pCodePage = m_options.pCodePage;
        settings.bDryRun = m_options.bDryRun;
        settings.guidelines = m_options.guidelines;
        return settings;
    }

    void OnWarning(const CString& strInput, uint64_t nLine, const CString& strWhat,
                   const CWarnedLine& line) override {
        m_nWarnings++;
        m_strWarnedFile = strInput;
        if (m_options.bJson) {
            // Held for the file's line, a bounded number of them: the rest are counted.
            if (m_jsonWarnings.size() < kJsonWarningsPerFile)
                m_jsonWarnings.push_back(
                    {nLine, ShortenedText(strWhat, kJsonWarningUnits), line.pszGuideline});
            else
                m_nJsonWarningsMore++;
            return;
        }
        if (++m_nFileWarnings > kWarningsShownPerFile)
            return;
        ClearProgress();
        PrintText(m_err, "%s:%llu: warning: %s\n", ForMessage(strInput).c_str(), N(nLine),
                  ForMessage(strWhat).c_str());
    }

    void OnConverted(const CFileReport& report) override {
        m_nFiles++;
        m_nCues += report.nCues;
        m_nPassedOver += report.nLinesPassedOver;
        if (m_options.bJson) {
            CJsonLine line;
            line.String("type", "file").Path("input", report.strInput).Path("output", report.strOutput);
            line.Number("cues", report.nCues).Number("passed_over", report.nLinesPassedOver);
            line.BeginArray("warnings");
            for (const CJsonWarning& warning : m_jsonWarnings) {
                line.BeginObject().Number("line", warning.nLine).String("message", warning.strWhat);
                if (warning.pszGuideline)
                    line.String("guideline", warning.pszGuideline);
                line.EndObject();
            }
            line.EndArray().Number("more_warnings", m_nJsonWarningsMore);
            Emit(line);
            EndOfFileWarnings();
            return;
        }
        EndOfFileWarnings();
        if (m_options.bVerbose || m_options.bDryRun) {
            ClearProgress();
            PrintText(m_out, "%s %s -> %s (%llu cue%s", m_options.bDryRun ? "would convert" : "converted",
                      ForMessage(report.strInput).c_str(), ForMessage(report.strOutput).c_str(),
                      static_cast<unsigned long long>(report.nCues), report.nCues == 1 ? "" : "s");
            if (report.nLinesPassedOver)
                PrintText(m_out, ", %llu line%s before the first cue passed over",
                          static_cast<unsigned long long>(report.nLinesPassedOver),
                          report.nLinesPassedOver == 1 ? "" : "s");
            PrintText(m_out, ")\n");
        }
        ShowProgress();
    }

    void OnFailure(const CString& strVerb, const CString& strPath, const CString& strReason) override {
        EndOfFileWarnings();
        Fail(strVerb, strPath, strReason);
    }

    void OnCycleSkipped(const CString& strPath) override {
        SayFolderSkipped(strPath, "it leads back to a folder being converted");
    }

    void OnFolderRepeated(const CString& strPath) override {
        SayFolderSkipped(strPath, "that folder was already converted through another path");
    }

    void OnLinkSkipped(const CString& strPath) override {
        SayFolderSkipped(strPath, "a link to a folder (--no-dereference)");
    }

    void OnOutputFolderSkipped(const CString& strPath) override {
        SayFolderSkipped(strPath, "the output folder (-o)");
    }

    void OnFileLinkSkipped(const CString& strPath) override {
        if (m_options.bJson) {
            Emit(CJsonLine()
                     .String("type", "skipped")
                     .Path("path", strPath)
                     .String("reason", "a link (--no-dereference)"));
            return;
        }
        if (!m_options.bVerbose)
            return;
        ClearProgress();
        PrintText(m_out, "passed over %s: a link\n", ForMessage(strPath).c_str());
    }

    void OnAbandonedOutputRemoved(const CString& strPath) override {
        if (m_options.bJson) {
            Emit(CJsonLine()
                     .String("type", "removed")
                     .Path("path", strPath)
                     .String("reason", "left by a conversion that was cut short"));
            return;
        }
        if (!m_options.bVerbose)
            return;
        ClearProgress();
        PrintText(m_out, "removed %s: left by a conversion that was cut short\n",
                  ForMessage(strPath).c_str());
    }

    // Not a failure, but the file was found and left as it is: always said.
    void OnPassedOver(const CString& strPath, const CString& strReason) override {
        m_nFilesPassedOver++;
        if (m_options.bJson) {
            Emit(CJsonLine().String("type", "passed_over").Path("path", strPath).String("reason", strReason));
            return;
        }
        ClearProgress();
        PrintText(m_err, "passed over %s: %s\n", ForMessage(strPath).c_str(), ForMessage(strReason).c_str());
    }

    void Fail(const CString& strVerb, const CString& strPath, const CString& strReason) {
        m_nFailures++;
        if (m_options.bJson) {
            Emit(CJsonLine()
                     .String("type", "failure")
                     .Path("path", strPath)
                     .String("verb", strVerb)
                     .String("reason", strReason));
            return;
        }
        ClearProgress();
        PrintText(m_err, "cannot %s %s: %s\n", ForMessage(strVerb).c_str(), ForMessage(strPath).c_str(),
                  ForMessage(strReason).c_str());
    }

    void PrintSummary(int nExitStatus) {
        if (m_options.bJson) {
            Emit(CJsonLine()
                     .String("type", "summary")
                     .Number("files", m_nFiles)
                     .Number("cues", m_nCues)
                     .Number("passed_over", m_nPassedOver)
                     .Number("files_passed_over", m_nFilesPassedOver)
                     .Number("failures", m_nFailures)
                     .Number("warnings", m_nWarnings)
                     .Bool("dry_run", m_options.bDryRun)
                     .String("timecode", TimecodeKindName(m_options.timecode))
                     .Bool("guidelines", m_options.guidelines.bOn)
                     .Number("exit_status", static_cast<uint64_t>(nExitStatus)));
            return;
        }
        ClearProgress();
        PrintText(m_out, "%llu file%s %s, %llu cue%s %s, %llu line%s passed over, %llu failure%s",
                  N(m_nFiles), S(m_nFiles), m_options.bDryRun ? "to convert" : "converted", N(m_nCues),
                  S(m_nCues), m_options.bDryRun ? "to write" : "written", N(m_nPassedOver), S(m_nPassedOver),
                  N(m_nFailures), S(m_nFailures));
        // Counted only where there are some, so that the summary of a clean run stays as it was.
        if (m_nFilesPassedOver > 0)
            PrintText(m_out, ", %llu file%s passed over", N(m_nFilesPassedOver), S(m_nFilesPassedOver));
        if (m_nWarnings > 0)
            PrintText(m_out, ", %llu warning%s", N(m_nWarnings), S(m_nWarnings));
        PrintText(m_out, "%s\n", m_options.bDryRun ? " (dry run: nothing written)" : "");
    }

    uint64_t Failures() const { return m_nFailures; }
    uint64_t Warnings() const { return m_nWarnings; }

  private:
    // With --json, the warnings of one file: its line shows this many, and counts the rest.
    static constexpr size_t kJsonWarningsPerFile = 100;
    // And of each warning this many characters of its text: a warning quotes a time of the list,
    // which may be megabytes long (a line of digits), and a file's line must stay short enough to be
    // written whole.
    static constexpr size_t kJsonWarningUnits = 300;
    struct CJsonWarning {
        uint64_t nLine;
        CString strWhat;
        const char* pszGuideline; // the limit's option, for a warning of the guidelines
    };

    static constexpr size_t kJsonBufferBytes = 1024 * 1024;

    void Emit(CJsonLine& line) {
        WriteText(m_out, line.Finish());
        std::fflush(m_out);
    }
    void Emit(CJsonLine&& line) { Emit(line); }

    void SayFolderSkipped(const CString& strPath, const char* pszReason) {
        if (m_options.bJson) {
            Emit(CJsonLine().String("type", "skipped").Path("path", strPath).String("reason", pszReason));
            return;
        }
        if (!m_options.bVerbose)
            return;
        ClearProgress();
        PrintText(m_out, "skipped %s: %s\n", ForMessage(strPath).c_str(), pszReason);
    }

    static unsigned long long N(uint64_t n) { return static_cast<unsigned long long>(n); }
    static const char* S(uint64_t n) { return n == 1 ? "" : "s"; }

    // The warnings of a file past those shown are counted in one line at its end.
    // A failure to write names the output, so the file is the one the warnings named.
    void EndOfFileWarnings() {
        m_jsonWarnings.clear();
        m_nJsonWarningsMore = 0;
        if (m_nFileWarnings > kWarningsShownPerFile) {
            ClearProgress();
            uint64_t nMore = m_nFileWarnings - kWarningsShownPerFile;
            PrintText(m_err, "%s: warning: %llu more warning%s in this file\n",
                      ForMessage(m_strWarnedFile).c_str(), N(nMore), S(nMore));
        }
        m_nFileWarnings = 0;
    }
    // On a terminal a long walk shows how far it has come, at most a few times a second.
    void ShowProgress() {
        if (!m_bProgress)
            return;
        auto now = std::chrono::steady_clock::now();
        if (now - m_lastProgress < std::chrono::milliseconds(200))
            return;
        m_lastProgress = now;
        int nWidth = PrintText(m_err, "\r%llu file%s %s...", N(m_nFiles), S(m_nFiles),
                               m_options.bDryRun ? "read" : "converted");
        std::fflush(m_err);
        m_nProgressWidth = nWidth > 1 ? nWidth - 1 : 0;
        m_bProgressShown = true;
    }

    void ClearProgress() {
        if (!m_bProgressShown)
            return;
        // Spaces, not an erase sequence: a Windows console shows escape sequences as text unless the
        // program turns their reading on.
        PrintText(m_err, "\r%*s\r", m_nProgressWidth, "");
        std::fflush(m_err);
        m_bProgressShown = false;
    }

    const CCliOptions& m_options;
    std::FILE* m_out;
    std::FILE* m_err;
    bool m_bProgress;
    bool m_bProgressShown = false;
    int m_nProgressWidth = 0;
    std::chrono::steady_clock::time_point m_lastProgress{};
    uint64_t m_nFiles = 0;
    uint64_t m_nCues = 0;
    uint64_t m_nPassedOver = 0;      // lines before a file's first cue
    uint64_t m_nFilesPassedOver = 0; // lists left as they are, with a reason
    uint64_t m_nFailures = 0;
    uint64_t m_nWarnings = 0;
    uint64_t m_nFileWarnings = 0; // of the file being converted
    CString m_strWarnedFile;      // that file
    std::vector<CJsonWarning> m_jsonWarnings;
    uint64_t m_nJsonWarningsMore = 0;
};

// Splits "dir/name" into its folder and name. A name without a folder is in the current folder.
void SplitPath(const CString& strPath, CString& strFolder, CString& strName) {
    int nSep = -1;
    for (int i = strPath.GetLength() - 1; i >= 0; i--) {
        if (IsPathSeparator(strPath[static_cast<size_t>(i)])) {
            nSep = i;
            break;
        }
    }
    if (nSep < 0) {
        strFolder = u".";
        strName = strPath;
        return;
    }
    strName = strPath.Mid(nSep + 1);
    // Keep the separator of a root ("/", "C:\") so that it stays a root.
    strFolder = strPath.Left(
        nSep == 0 || (nSep > 0 && strPath[static_cast<size_t>(nSep - 1)] == u':') ? nSep + 1 : nSep);
}

bool ConvertPath(const CString& strPath, const CWalkOptions& walkOptions, CReporter& reporter) {
    if (strPath == u"-") {
        // Its own output would come back as input, until the disk is full.
        if (StandardStreamsAreOneFile())
            reporter.Fail(CString(u"read"), CString(kStandardInputName),
                          CString(u"input file is output file"));
        else
            ConvertStandardInput(&reporter);
        return true;
    }
    CString strFolder, strName;
    SplitPath(strPath, strFolder, strName);
    CFileFind lookup;
    // A path that ends in a separator names the folder itself.
    if (!lookup.FindFile(strPath)) {
        unsigned long nError = lookup.GetLastError();
        reporter.Fail(CString(u"find"), strPath,
                      nError ? DescribeSystemError(nError) : CString(u"no such file or folder"));
        return false;
    }
    lookup.FindNextFile();
    bool bFolder = lookup.IsDirectory() || strName.IsEmpty();
    lookup.Close();
    if (bFolder)
        ConvertFolder(strPath, CString(), &reporter, walkOptions);
    else
        ConvertFolder(strFolder, strName, &reporter, walkOptions);
    return true;
}

// Whether all that was written to the report has gone out, what is buffered included. false with the
// error of the first write that failed.
bool ReportWritten(std::FILE* report, int& nError) {
    int nFlushError = std::fflush(report) != 0 ? (errno ? errno : EIO) : 0;
    bool bFailed = TakeWriteTextFailure(report, nError);
    if (nFlushError != 0 && (!bFailed || nError == EIO)) {
        nError = nFlushError;
        bFailed = true;
    }
    return !bFailed;
}

// An option with a value, as "--name VALUE" or "--name=VALUE": true where args[i] is that option, i
// then at its value. bMissing where the value is not there.
bool TakeValue(const std::vector<CString>& args, size_t& i, std::u16string_view name, CString& value,
               bool& bMissing) {
    const std::u16string& arg = args[i].Str();
    bMissing = false;
    if (arg == name) {
        bMissing = ++i == args.size();
        value = bMissing ? CString() : args[i];
        return true;
    }
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == u'=') {
        value = CString(arg.substr(name.size() + 1));
        return true;
    }
    return false;
}

// The frame rate, timecode and offset given, which only make sense together.
bool CheckTimeOptions(const CCliOptions& options, std::string& error) {
    CTimeReading reading;
    std::u16string why = MakeTimeReading(options.timecode, options.frameRate, options.offset, reading);
    if (why.empty())
        return true;
    error = ForMessage(CString(std::move(why)));
    return false;
}

// Short options that take no value may be given together, as in -nv: true, and each applied in turn,
// where arg is such a group (a dash and two or more of L, n, P, v, h).
bool ApplyShortFlags(const CString& arg, CCliOptions& options) {
    if (arg.GetLength() < 3 || arg[0] != u'-' ||
        arg.Str().find_first_not_of(u"LnPvh", 1) != std::u16string::npos)
        return false;
    for (size_t i = 1; i < arg.Size(); i++) {
        switch (arg[i]) {
        case u'L':
            options.bEnterFolderLinks = true;
            break;
        case u'P':
            options.bEnterFolderLinks = false;
            break;
        case u'n':
            options.bDryRun = true;
            break;
        case u'v':
            options.bVerbose = true;
            break;
        default:
            options.bHelp = true;
            break;
        }
    }
    return true;
}

// A limit of the guidelines, as --max-cps N or --max-cps=N: false when args[i] is none. Where it is one,
// i has moved past its value, and error is set when the value is missing or bad.
bool ParseGuidelineOption(const std::vector<CString>& args, size_t& i, CCliOptions& options,
                          std::string& error) {
    for (const char* pszName : kGuidelineOptionNames) {
        const std::u16string name = AsciiToCString(pszName).Str();
        CString value;
        bool bMissing = false;
        if (!TakeValue(args, i, u"--" + name, value, bMissing))
            continue;
        if (bMissing) {
            // "--max-cps takes ..." becomes "--max-cps needs ...".
            SetGuidelineLimit(options.guidelines, name, u"", error);
            size_t nTakes = error.find(" takes ");
            if (nTakes != std::string::npos)
                error.replace(nTakes, 7, " needs ");
        } else if (!SetGuidelineLimit(options.guidelines, name, value.Str(), error)) {
            error += ", not '" + ForMessage(value) + "'";
        }
        return true;
    }
    return false;
}

} // namespace

int ParseCliArguments(const std::vector<CString>& args, CCliOptions& options, std::string& error) {
    bool bOptionsEnded = false;
    CString value;
    bool bMissing = false;
    for (size_t i = 1; i < args.size(); i++) {
        const CString& arg = args[i];
        if (!bOptionsEnded && arg.GetLength() > 1 && arg[0] == u'-') {
            if (arg == u"--") {
                bOptionsEnded = true;
            } else if (arg == u"-P" || arg == u"--no-dereference") {
                options.bEnterFolderLinks = false;
            } else if (arg == u"-L" || arg == u"--dereference") {
                options.bEnterFolderLinks = true;
            } else if (arg == u"-v" || arg == u"--verbose") {
                options.bVerbose = true;
            } else if (arg == u"-n" || arg == u"--dry-run") {
                options.bDryRun = true;
            } else if (arg == u"--strict") {
                options.bStrict = true;
            } else if (TakeValue(args, i, u"--frame-rate", value, bMissing)) {
                if (bMissing) {
                    error = "--frame-rate needs a frame rate, such as 25 or 29.97";
                    return kExitUsage;
                }
                if (!ParseFrameRateOption(value, ForMessage(value), options.frameRate, error))
                    return kExitUsage;
            } else if (TakeValue(args, i, u"--timecode", value, bMissing)) {
                if (bMissing || !ParseTimecodeOption(value, ForMessage(value), options.timecode, error)) {
                    error = "--timecode " + (bMissing ? std::string(kTimecodeTakes) : error);
                    return kExitUsage;
                }
            } else if (TakeValue(args, i, u"--offset", value, bMissing)) {
                if (bMissing || !ParseOffsetOption(value, ForMessage(value), options.offset, error)) {
                    error = "--offset " + (bMissing ? OffsetTakes() : error);
                    return kExitUsage;
                }
            } else if (arg == u"--guidelines") {
                options.guidelines.bOn = true;
            } else if (ParseGuidelineOption(args, i, options, error)) {
                if (!error.empty())
                    return kExitUsage;
            } else if (arg == u"--json") {
                options.bJson = true;
            } else if (arg == u"-o" || arg == u"--output-dir" || arg.Str().starts_with(u"--output-dir=")) {
                if (arg.Str().starts_with(u"--output-dir=")) {
                    options.strOutputDir =
                        arg.Mid(static_cast<int>(std::u16string_view(u"--output-dir=").size()));
                } else if (++i == args.size()) {
                    error = ForMessage(arg) + " needs a folder";
                    return kExitUsage;
                } else {
                    options.strOutputDir = args[i];
                }
                if (options.strOutputDir.IsEmpty()) {
                    error = "the output folder must not be empty";
                    return kExitUsage;
                }
                // "-" stands for standard output everywhere else: a folder of that name is "./-".
                if (options.strOutputDir == u"-") {
                    error = "-o takes a folder, not - (standard output); a folder named - is ./-";
                    return kExitUsage;
                }
            } else if (arg == u"--encoding" || arg.Str().starts_with(u"--encoding=")) {
                CString strName;
                if (arg == u"--encoding") {
                    if (++i == args.size()) {
                        error = "--encoding needs the name of a code page, such as cp949 or windows-1251";
                        return kExitUsage;
                    }
                    strName = args[i];
                } else {
                    strName = arg.Mid(static_cast<int>(std::u16string_view(u"--encoding=").size()));
                }
                if (!ParseEncodingOption(strName, ForMessage(strName), options.pCodePage, error))
                    return kExitUsage;
            } else if (arg == u"-h" || arg == u"--help") {
                options.bHelp = true;
            } else if (arg == u"--version") {
                options.bVersion = true;
            } else if (ApplyShortFlags(arg, options)) {
                continue;
            } else {
                error = "unknown option " + ForMessage(arg);
                return kExitUsage;
            }
            continue;
        }
        if (!bOptionsEnded && OnWindows() && arg == u"/?") {
            options.bHelp = true;
            continue;
        }
        options.paths.push_back(arg);
    }
    if (options.bHelp || options.bVersion)
        return kExitOk;
    if (!CheckTimeOptions(options, error))
        return kExitUsage;
    if (options.guidelines.bOn && !CheckGuidelineLimits(options.guidelines, error))
        return kExitUsage;
    if (options.paths.empty()) {
        error = "no PATH given";
        return kExitUsage;
    }
    auto nStandardInput = std::count(options.paths.begin(), options.paths.end(), CString(u"-"));
    if (nStandardInput > 1) {
        error = "- is given more than once: standard input can be read only once";
        return kExitUsage;
    }
    if (nStandardInput > 0 && !options.strOutputDir.IsEmpty()) {
        error = "-o does not apply to - (standard input): redirect standard output instead, as in - > x.vtt";
        return kExitUsage;
    }
    return kExitOk;
}

int RunCli(const std::vector<CString>& args, std::FILE* out, std::FILE* err, bool bTerminal) {
    CCliOptions options;
    std::string error;
    // A failure to write that an earlier run in this process met is not this run's.
    int nEarlier = 0;
    TakeWriteTextFailure(out, nEarlier);
    TakeWriteTextFailure(err, nEarlier);
    if (ParseCliArguments(args, options, error) != kExitOk) {
        PrintText(err, "quorvale-convert: %s\nTry 'quorvale-convert --help' for more information.\n",
                  error.c_str());
        return kExitUsage;
    }
    if (options.bHelp) {
        PrintText(out, "%s", HelpText().c_str());
        return kExitOk;
    }
    if (options.bVersion) {
        PrintText(out,
                  "quorvale-convert %s\n%s\n"
                  "This is free software: you are free to change and redistribute it.\n"
                  "There is NO WARRANTY, to the extent permitted by law.\n"
                  "License MIT: <https://opensource.org/license/mit>.\n",
                  QUORVALE_VERSION, QUORVALE_COPYRIGHT);
        return kExitOk;
    }

    // With "-" standard output carries the WebVTT and nothing else: the report goes to standard error.
    bool bStandardInput = std::count(options.paths.begin(), options.paths.end(), CString(u"-")) > 0;
    std::FILE* report = bStandardInput ? err : out;
    if (bStandardInput)
        UseBinaryStandardStreams();
    CReporter reporter(options, report, err, bTerminal);
    CWalkOptions walkOptions;
    walkOptions.bEnterFolderLinks = options.bEnterFolderLinks;
    walkOptions.strOutputDir = options.strOutputDir;
    // Where two requests would make one .vtt (x.txt and x.TXT both named), the first keeps it. One
    // folder PATH needs no claims: a walk makes each .vtt once.
    COutputClaims claims;
    if (!options.strOutputDir.IsEmpty() || options.paths.size() > 1)
        walkOptions.pClaims = &claims;
    bool bAllFound = true;
    for (const CString& path : options.paths)
        bAllFound = ConvertPath(path, walkOptions, reporter) && bAllFound;
    bool bWarningsFail = options.bStrict && reporter.Warnings() > 0;
    // A report that could not be written (a full disk, a closed pipe) is a failure too: the summary's
    // exit status is known only once the rest of the report has gone out.
    int nReportError = 0;
    bool bReportWritten = ReportWritten(report, nReportError);
    int nStatus =
        bAllFound && reporter.Failures() == 0 && !bWarningsFail && bReportWritten ? kExitOk : kExitFailed;
    reporter.PrintSummary(nStatus);
    if (bReportWritten)
        bReportWritten = ReportWritten(report, nReportError);
    if (!bReportWritten) {
        PrintText(err, "cannot write the report: %s\n", std::strerror(nReportError));
        return kExitFailed;
    }
    return nStatus;
}
