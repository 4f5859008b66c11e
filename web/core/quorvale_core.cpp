// The conversion core as the web page's worker calls it. The worker hands in names and options as
// UTF-16 text in a buffer of the module's memory, and the core reads lists and writes .vtt files
// through the worker (platform/wasm/host.h). What a conversion did comes back through the report
// imports below, in quorvale-convert's words.
#include "convert/convert_folder.h"
#include "convert/guidelines.h"
#include "convert/timecode.h"
#include "convert/title_claims.h"
#include "platform/code_page.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "platform/wasm/host.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#define QUORVALE_EXPORT(name) __attribute__((export_name(name)))

extern "C" {
// A cue line warned about: its line (from 1), what a WebVTT reader will mind, the line's text (its
// start, at most kWarnedLineUnits units) and the cue's times in milliseconds as written (-1 where it
// has none that a WebVTT reader reads), 1 where the cue ends at or before its start, else 0, and, of
// the warning that the first cue starts an hour or more in, the programme start the list likely counts
// from ("10:00:00:00": the page's start to offer), else no units. A warning of the guidelines names the
// limit the cue is past by its option (ASCII, "max-cps"; no bytes for any other warning) and gives the
// cue's characters a second in tenths (-1 where it has none).
QUORVALE_HOST_IMPORT("report_warning")
void HostWarning(double nLine, const char16_t* pWhat, size_t nUnits, const char16_t* pLine, size_t nLineUnits,
                 double nStartMs, double nEndMs, int32_t nBackwards, const char16_t* pProgrammeStart,
                 size_t nProgrammeStartUnits, const char* pGuideline, size_t nGuidelineBytes,
                 double nCpsTenths);
// A failure, worded "cannot <verb> <path>: <reason>".
QUORVALE_HOST_IMPORT("report_failure") void HostFailure(const char16_t* pText, size_t nUnits);
// The list was converted: its cues, the lines before its first cue passed over, its warnings.
QUORVALE_HOST_IMPORT("report_converted")
void HostConverted(double nCues, double nPassedOver, double nWarnings);
// A conversion from the middle of a list (convert_part_start) reached its join point: the line that
// starts at byte nByte of the list, after nLines lines of its own, with the state it carries there.
// What it writes and reports from then on follows the conversion from the start that stops there.
QUORVALE_HOST_IMPORT("report_join")
void HostJoin(double nByte, double nLines, const char16_t* pState, size_t nStateUnits);
// One subtitle list of a folder (by its index in the names given): the .vtt it makes, or, where
// nReasonUnits is not 0, why it is passed over.
QUORVALE_HOST_IMPORT("plan_entry")
void HostPlanEntry(size_t nIndex, const char16_t* pVtt, size_t nVttUnits, const char16_t* pReason,
                   size_t nReasonUnits);
}

namespace {

std::u16string g_buffer;
CConvertSettings g_settings;

// Of a warned line, as much text as the page shows beside the warning.
constexpr size_t kWarnedLineUnits = 200;

class CPageObserver : public CConvertObserver {
  public:
    CConvertSettings Settings() const override { return g_settings; }

    void OnWarning(const CString&, uint64_t nLine, const CString& strWhat, const CWarnedLine& line) override {
        size_t nShown = UnitsToKeep(line.text, kWarnedLineUnits);
        const char* pszGuideline = line.pszGuideline ? line.pszGuideline : "";
        bool bCps = line.pszGuideline && line.bTimed && !line.bBackwards;
        HostWarning(static_cast<double>(nLine), strWhat.Data(), strWhat.Size(), line.text.data(), nShown,
                    line.bTimed ? static_cast<double>(line.nStartMs) : -1.0,
                    line.bTimed ? static_cast<double>(line.nEndMs) : -1.0, line.bBackwards ? 1 : 0,
                    line.programmeStart.data(), line.programmeStart.size(), pszGuideline,
                    std::strlen(pszGuideline), bCps ? static_cast<double>(line.nCpsTenths) : -1.0);
    }

    void OnConverted(const CFileReport& report) override {
        HostConverted(static_cast<double>(report.nCues), static_cast<double>(report.nLinesPassedOver),
                      static_cast<double>(report.nWarnings));
    }

    void OnFailure(const CString& strVerb, const CString& strPath, const CString& strReason) override {
        CString strText = u"cannot " + strVerb + u" " + strPath + u": " + strReason;
        HostFailure(strText.Data(), strText.Size());
    }

    void OnJoinPoint(unsigned long long nByte, uint64_t nLines, std::u16string_view state) override {
        HostJoin(static_cast<double>(nByte), static_cast<double>(nLines), state.data(), state.size());
    }
};

// A byte offset of a list as the worker passes it: a double, NaN or below 0 for none.
bool ReadOffset(double nValue, unsigned long long& nOffset) {
    if (!(nValue >= 0))
        return false;
    // Past what an unsigned long long holds (Infinity): no limit.
    constexpr double kNoLimit = 18446744073709549568.0;
    nOffset = nValue >= kNoLimit ? std::numeric_limits<unsigned long long>::max()
                                 : static_cast<unsigned long long>(nValue);
    return true;
}

// Names in the order a folder listing gives them: by their UTF-8 bytes.
std::string SortKey(const CString& strName) {
    std::string key;
    AppendUtf8OfUtf16Exact(key, strName.Str());
    return key;
}

CPageObserver g_steppedObserver;
CSteppedConversion g_stepped;

} // namespace

extern "C" {

// A buffer of nUnits UTF-16 units for the next call's text.
QUORVALE_EXPORT("buffer") char16_t* QvBuffer(size_t nUnits) {
    g_buffer.resize(nUnits);
    return g_buffer.data();
}

// The words for an error code of the host (platform/wasm/host.h), put in the buffer; returns their
// length.
QUORVALE_EXPORT("describe_error") size_t QvDescribeError(unsigned long nCode) {
    g_buffer = DescribeSystemError(nCode).Str();
    return g_buffer.size();
}

// The frame rate in the buffer, as --frame-rate takes it; empty for none. 0 when it is no rate.
QUORVALE_EXPORT("set_frame_rate") int QvSetFrameRate(size_t nUnits) {
    if (nUnits == 0) {
        g_settings.rate = CFrameRate();
        return 1;
    }
    return ParseFrameRate(std::u16string_view(g_buffer).substr(0, nUnits), g_settings.rate) ? 1 : 0;
}

// How times count, as --timecode takes it: "clock" (as written) or "smpte" (a video editor's frames).
// 0 for anything else.
QUORVALE_EXPORT("set_timecode") int QvSetTimecode(size_t nUnits) {
    return ParseTimecodeKind(std::u16string_view(g_buffer).substr(0, nUnits), g_settings.timecode) ? 1 : 0;
}

// The offset added to every time, as --offset takes it; empty for none. 0 when it is no time. (The
// page's "the list starts at 10:00:00:00" is the offset -10:00:00:00.)
QUORVALE_EXPORT("set_offset") int QvSetOffset(size_t nUnits) {
    return ParseTimeOffset(std::u16string_view(g_buffer).substr(0, nUnits), g_settings.offset) ? 1 : 0;
}

// Whether the frame rate, the timecode and the offset set go together, as quorvale-convert checks
// them: where they do not, why not is put in the buffer; returns its length (0: they do).
QUORVALE_EXPORT("time_settings_problem") size_t QvTimeSettingsProblem() {
    CTimeReading reading;
    g_buffer = MakeTimeReading(g_settings.timecode, g_settings.rate, g_settings.offset, reading);
    return g_buffer.size();
}

// The checks of the guidelines, as quorvale-convert takes them: the buffer holds nothing for none, else
// the limits to set, each "name=value" on a line of its own (the names of the options without their
// dashes: "max-cps=17"), the others at their defaults; no line at all turns them on at the defaults.
// Returns 0 when taken; else the length of the words that say what is wrong, put in the buffer (the
// checks then stay as they were).
QUORVALE_EXPORT("set_guidelines") size_t QvSetGuidelines(size_t nUnits) {
    std::u16string_view text(g_buffer.data(), nUnits);
    CGuidelines guidelines;
    std::string error;
    bool bOk = true;
    if (nUnits > 0)
        guidelines.bOn = true;
    for (size_t nStart = 0; bOk && nStart < text.size();) {
        size_t nEnd = std::min(text.find(u'\n', nStart), text.size());
        std::u16string_view line = text.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (line.empty() || line == u"on")
            continue;
        size_t nEquals = line.find(u'=');
        if (nEquals == std::u16string_view::npos || !IsGuidelineOption(line.substr(0, nEquals))) {
            error = "no such limit";
            bOk = false;
            break;
        }
        bOk = SetGuidelineLimit(guidelines, line.substr(0, nEquals), line.substr(nEquals + 1), error);
    }
    if (bOk && guidelines.bOn)
        bOk = CheckGuidelineLimits(guidelines, error);
    if (!bOk) {
        g_buffer.assign(error.begin(), error.end()); // ASCII
        return g_buffer.size();
    }
    g_settings.guidelines = guidelines;
    return 0;
}

// The names of the code pages that non-Unicode lists may be in, one a line, put in the buffer; returns
// their length.
QUORVALE_EXPORT("code_pages") size_t QvCodePages() {
    g_buffer.clear();
    for (const CCodePage& page : CodePages()) {
        for (const char* p = page.pszName; *p; p++)
            g_buffer += static_cast<char16_t>(*p);
        g_buffer += u'\n';
    }
    return g_buffer.size();
}

// The code page of 8-bit lines that are not UTF-8, as --encoding takes it; empty for the default
// (Windows-1252). 0 when it is unknown or this browser cannot decode it.
QUORVALE_EXPORT("set_encoding") int QvSetEncoding(size_t nUnits) {
    if (nUnits == 0) {
        g_settings.pCodePage = nullptr;
        return 1;
    }
    const CCodePage* pPage = FindCodePage(g_buffer.substr(0, nUnits));
    if (!pPage)
        return 0;
    if (IsDefaultCodePage(*pPage)) {
        g_settings.pCodePage = nullptr;
        return 1;
    }
    CCodePageDecoder decoder;
    if (!decoder.Open(*pPage))
        return 0;
    g_settings.pCodePage = pPage;
    return 1;
}

// Converts the list whose path is the first nInputUnits of the buffer into the .vtt whose path
// follows it. 1 when converted; either way the reports have said what happened.
QUORVALE_EXPORT("convert") int QvConvert(size_t nInputUnits, size_t nOutputUnits) {
    CString strInput(g_buffer.substr(0, nInputUnits));
    CString strOutput(g_buffer.substr(nInputUnits, nOutputUnits));
    CPageObserver observer;
    return ConvertFile(strInput, strOutput, &observer) ? 1 : 0;
}

// The same conversion in steps, for a large list that the worker reads ahead while the core converts:
// convert_start opens the list and creates the .vtt (0: failed, and the reports have said why), and
// each convert_step translates lines while their reads stay within the first nHeldBytes of the list
// (Infinity: all of it), returning 1 while more is to come; once it returns 0 the reports have said how
// the conversion ended. convert_give_up drops a conversion under way and its unfinished .vtt.
//
// A large list converted by two workers at once: the second converts from the middle
// (convert_part_start, then convert_step as above) and tells its join point (report_join); the first
// passes that byte as nStopAt, and convert_step returns 2 before the line that starts there. Its
// join_state and join_line are then compared with the join point's: where the states are the same,
// convert_end_at_join ends the first worker's .vtt there, and the second's follows it (see
// CSteppedConversion::StartFrom); else further steps go on past it.
QUORVALE_EXPORT("convert_start") int QvConvertStart(size_t nInputUnits, size_t nOutputUnits) {
    CString strInput(g_buffer.substr(0, nInputUnits));
    CString strOutput(g_buffer.substr(nInputUnits, nOutputUnits));
    return g_stepped.Start(strInput, strOutput, &g_steppedObserver) ? 1 : 0;
}

QUORVALE_EXPORT("convert_step") int QvConvertStep(double nHeldBytes, double nStopAt) {
    unsigned long long nHeld = 0, nStop = CSteppedConversion::kNoStop;
    ReadOffset(nHeldBytes, nHeld);
    ReadOffset(nStopAt, nStop);
    if (!g_stepped.Step(nHeld, nStop))
        return 0;
    return g_stepped.AtStop() ? 2 : 1;
}

QUORVALE_EXPORT("convert_part_start")
int QvConvertPartStart(size_t nInputUnits, size_t nOutputUnits, double nFromByte) {
    CString strInput(g_buffer.substr(0, nInputUnits));
    CString strOutput(g_buffer.substr(nInputUnits, nOutputUnits));
    unsigned long long nFrom = 0;
    ReadOffset(nFromByte, nFrom);
    return g_stepped.StartFrom(strInput, strOutput, &g_steppedObserver, nFrom) ? 1 : 0;
}

QUORVALE_EXPORT("join_state") size_t QvJoinState() {
    g_buffer = g_stepped.JoinState();
    return g_buffer.size();
}

QUORVALE_EXPORT("join_line") double QvJoinLine() {
    return static_cast<double>(g_stepped.LinesTranslated());
}

QUORVALE_EXPORT("convert_end_at_join") int QvConvertEndAtJoin() {
    return g_stepped.EndAtStop() ? 1 : 0;
}

QUORVALE_EXPORT("convert_give_up") void QvConvertGiveUp() {
    g_stepped.GiveUp();
}

// The file names of one folder, each ended by U+0000, are in the buffer: tells for each subtitle list
// among them, in listing order, which .vtt it makes or why it is passed over.
QUORVALE_EXPORT("plan_folder") void QvPlanFolder(size_t nUnits) {
    std::vector<CString> names;
    for (size_t nStart = 0; nStart < nUnits;) {
        size_t nEnd = g_buffer.find(u'\0', nStart);
        if (nEnd == std::u16string::npos || nEnd > nUnits)
            nEnd = nUnits;
        names.emplace_back(g_buffer.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    std::vector<std::pair<std::string, size_t>> order;
    for (size_t i = 0; i < names.size(); i++) {
        if (IsSubtitleListName(names[i]))
            order.emplace_back(SortKey(names[i]), i);
    }
    std::sort(order.begin(), order.end());
    CTitleClaims claims;
    for (const auto& entry : order) {
        const CString& strName = names[entry.second];
        CString strWhy = claims.Claim(strName, [&](const CString& strExact) {
            return std::find(names.begin(), names.end(), strExact) != names.end();
        });
        CString strVtt = VttNameOf(strName);
        HostPlanEntry(entry.second, strVtt.Data(), strVtt.Size(), strWhy.Data(), strWhy.Size());
    }
}
}
