// Converting one subtitle list: its lines read, translated into cues, checked and written.
#include "convert/convert_list.h"

#include "convert/cue_checks.h"
#include "convert/cue_line.h"
#include "convert/guarded.h"
#include "convert/join_state.h"
#include "convert/text_reader.h"
#include "convert/vtt_writer.h"
#include "platform/folder.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

void ReportFailure(CConvertObserver* pObserver, const char16_t* pszVerb, const CString& strPath,
                   unsigned long nError) {
    if (!pObserver)
        return;
    // A name Windows keeps for a device ("nul.txt") is no file to convert or write: not a failure.
    if (nError == kErrorDeviceName)
        pObserver->OnPassedOver(strPath, DescribeSystemError(nError));
    // A link where links are not followed: not read, on purpose.
    else if (nError == kErrorIsLink)
        pObserver->OnFileLinkSkipped(strPath);
    else
        pObserver->OnFailure(pszVerb, strPath, DescribeSystemError(nError));
}

namespace {

// The cue that is being written, gathered a line at a time and handed to the writer. A cue is complete
// only when the next cue line or the end of the input shows that no further text line belongs to it,
// so its closing empty line is written then.
class CCueStream {
  public:
    // Where pMeasure is given, it measures the text of each cue (emptied by the caller); pCueObserver is
    // told of every cue, or is nullptr.
    CCueStream(CVttWriter& writer, std::u16string& buffer, CCueTextMeasure* pMeasure,
               CConvertObserver* pCueObserver, std::u16string& cueText)
        : m_writer(writer), m_out(buffer), m_pMeasure(pMeasure), m_pCueObserver(pCueObserver),
          m_cueText(cueText) {}

    // A cue line: its timing line, and the cue as it is reported. Its text follows through AddText.
    void AddCue(std::u16string_view timing, const CCueReport& cue) {
        Close();
        m_out += timing;
        m_bLeftOut = false;
        m_bOpen = true;
        m_bHasText = false;
        m_bLineStarted = false;
        m_cue = cue;
        m_cueText.clear();
    }

    // A cue line whose cue is left out: nothing of it is written, neither its text on this line nor the
    // lines that continue it.
    void LeaveOutCue() {
        Close();
        m_bOpen = true;
        m_bLeftOut = true;
    }

    // A continuation line begins; false when there is no cue yet to take its text.
    bool StartTextLine() {
        m_bLineStarted = false;
        return m_bOpen;
    }

    // More text of the current line. A line of the cue's text goes on a line of its own; where the
    // cue line had no text, the first line of text takes its place.
    void AddText(std::u16string_view text) {
        if (text.empty() || m_bLeftOut)
            return;
        if (!m_bLineStarted) {
            m_out += u'\n';
            if (m_pMeasure)
                m_pMeasure->StartLine();
        }
        if (m_pCueObserver) {
            if (!m_bLineStarted && m_bHasText)
                m_cueText += u'\n';
            m_cueText += text;
        }
        m_bLineStarted = true;
        m_bHasText = true;
        if (m_pMeasure)
            m_pMeasure->Add(text);
        m_escaper.Append(m_out, text);
        // A long line comes in parts: what it gave so far goes out now, so that memory stays bounded
        // however long the line (the escaper keeps back only the dashes that may begin an arrow).
        if (m_out.size() >= kFlushUnits) {
            m_writer.Write(m_out);
            m_out.clear();
        }
    }

    // The end of an input line: what it gave goes to the writer.
    void EndLine() {
        m_escaper.Finish(m_out);
        m_writer.Write(m_out);
        m_out.clear();
    }

    // What the lines to come depend on (see join_state.h).
    void AppendState(std::u16string& state) const {
        for (bool b : {m_bOpen, m_bHasText, m_bLineStarted, m_bLeftOut})
            AppendStateNumber(state, b);
        AppendStateNumber(state, m_escaper.HeldDashes());
        AppendStateText(state, m_out);
    }

    void Close() {
        if (!m_bOpen)
            return;
        if (!m_bLeftOut)
            m_out += m_bHasText ? u"\n\n" : u"\n\n\n";
        m_bOpen = false;
        if (m_pCueObserver && !m_bLeftOut) {
            m_cue.text = m_cueText;
            m_pCueObserver->OnCue(m_cue);
        }
        m_bLeftOut = false;
    }

  private:
    static constexpr size_t kFlushUnits = 64 * 1024;

    CVttWriter& m_writer;
    std::u16string& m_out;
    CCueTextEscaper m_escaper;
    CCueTextMeasure* m_pMeasure;
    CConvertObserver* m_pCueObserver;
    std::u16string& m_cueText;
    CCueReport m_cue;
    bool m_bOpen = false;
    bool m_bHasText = false;
    bool m_bLineStarted = false;
    bool m_bLeftOut = false;
};

// Converts one file after another with the same buffers: after the first few lines nothing is
// allocated per line, and after the first file nothing per file but what the files themselves need.
class CFileConverter {
  public:
    // strInput and strOutput are the paths to report; the files are reached by their folders. A null
    // pOutputFolder is a dry run whose output would be new, in a folder not made yet.
    bool Convert(const CFolder& inputFolder, const CString& strInputName, const CString& strInput,
                 bool bFollowInputLink, const CFolder* pOutputFolder, const CString& strOutputName,
                 const CString& strOutput, CConvertObserver* pObserver, bool bFollowOutputLink);
    // Standard input to standard output, reported under kStandardInputName and kStandardOutputName.
    bool ConvertStandardStreams(CConvertObserver* pObserver);
    // What source gives to sink, reported under strInput and strOutput.
    bool ConvertStreams(CByteSource& source, CByteSink& sink, const CString& strInput,
                        const CString& strOutput, CConvertObserver* pObserver);
    // After a conversion was cut short by an exception: the input closed, the unfinished output removed.
    void Abandon() {
        m_reader.Close();
        m_writer.Discard();
        m_cues.reset();
    }

    // Convert in steps, for a host that goes back to its own loop between them: Open opens both ends
    // (false: failed, and the observer heard why); each StreamLine translates one line (false at the end
    // of the input, or once a write failed); EndStream finishes as Convert does.
    bool Open(const CFolder& inputFolder, const CString& strInputName, const CString& strInput,
              bool bFollowInputLink, const CFolder* pOutputFolder, const CString& strOutputName,
              const CString& strOutput, CConvertObserver* pObserver, bool bFollowOutputLink);
    bool StreamLine();
    bool EndStream();
    // Where in the input the next read starts: all before it has been read.
    unsigned long long NextReadOffset() const { return m_reader.NextReadOffset(); }

    // A list converted from its middle on (see CSteppedConversion::StartFrom): opened as by Open, then
    // on to the first line after the first line end at or after nFromByte.
    bool OpenFrom(const CFolder& inputFolder, const CString& strInputName, const CString& strInput,
                  const CFolder& outputFolder, const CString& strOutputName, const CString& strOutput,
                  CConvertObserver* pObserver, unsigned long long nFromByte);
    // Whether the next line to translate starts at byte nByte of the input.
    bool AtLine(unsigned long long nByte) const {
        return m_reader.AtLineStart() && m_reader.LineStartOffset() == nByte;
    }
    uint64_t LinesTranslated() const { return m_nLine; }
    std::u16string JoinState() const;
    // Ends the conversion before the next line, as it stands: see CSteppedConversion::EndAtStop.
    bool EndBeforeNextLine();

  private:
    bool Begin(const CString& strInput, CConvertObserver* pObserver);
    void StartStream(const CString& strInput, const CString& strOutput);
    bool Stream(const CString& strInput, const CString& strOutput);
    void TranslateLine(bool bLineEnds, CCueStream& cues, CFileReport& report);
    void AddCue(std::u16string_view text, bool bLineEnds, CCueStream& cues, CFileReport& report);
    void TranslateSpacesSoFar(bool bLineEnds, CCueStream& cues, CFileReport& report);
    void PassRestOfLine(bool bLineEnds, CCueStream* pCues);
    void ContinueCue(std::u16string_view text, bool bLineEnds, CCueStream& cues, CFileReport& report);

    void CheckCue(CFileReport& report);
    bool TakeCue(CCueStream& cues, CFileReport& report);
    void LeaveOutCue(CCueStream& cues, CFileReport& report);
    void TellProgrammeStart(CFileReport& report);
    void StartGuidelineCue();
    void CheckGuidelines(CFileReport& report);
    void WarnForeignBytes(CFileReport& report);
    void Warn(CFileReport& report, uint64_t nLine, const CString& strWhat, const CWarnedLine& line);
    void ReachJoinPoint();
    bool CommitOutput();

    CSubtitleReader m_reader;
    CVttWriter m_writer;
    CConvertObserver* m_pObserver = nullptr;
    CConvertSettings m_settings;
    CTimeReading m_reading; // how the settings read times, the offset resolved
    CCueChecker m_checker{CFrameRate()};
    bool m_bFirstCue = true; // no cue line has been met yet
    CCueTimes m_times;
    std::vector<CString> m_problems;
    uint64_t m_nLine = 0;       // the number of the line being translated, from 1
    std::u16string m_part;      // the part of a line just read
    std::u16string m_scratch;   // that part with its carriage returns deleted, where it held any
    std::u16string_view m_line; // the clean first part of the line being translated
    std::u16string m_timing;
    std::u16string m_held; // the start of a long line of spaces, until the rest shows what it is
    std::u16string m_out;
    std::u16string m_cueText; // of the cue being written, where cues are reported

    // The cue being written, as the guidelines check it once it is complete.
    struct CGuidelineCue {
        bool bOpen = false;    // begun and not checked yet
        bool bWritten = false; // a cue was written: the one in cue, or checked already
        uint64_t nLine = 0;
        std::u16string line; // the clean first part of its cue line
        CWrittenCue cue;
        bool bColon = false; // of HH:MM:SS:FF times
    };
    CGuidelineCue m_guidelineCue;
    CCueTextMeasure m_measure;
    std::vector<CGuidelineProblem> m_guidelineProblems;

    // Of the conversion under way, from StartStream to EndStream.
    CFileReport m_report;
    std::optional<CCueStream> m_cues;

    // Of a list converted from its middle: nothing is reported until the join point, the line after
    // the third cue line met, from which on the state no longer depends on the lines before the middle.
    enum class Middle {
        None,       // converted from its start
        BeforeJoin, // from its middle, quiet until the join point
        Joined,     // from its middle, past the join point: written and reported as usual
        NoJoin,     // from its middle, and it can no longer join: ends quietly with the next line
    };
    Middle m_middle = Middle::None;
    bool Quiet() const { return m_middle == Middle::BeforeJoin || m_middle == Middle::NoJoin; }
    uint64_t m_nCueLinesMet = 0;
    static constexpr uint64_t kCueLinesBeforeJoin = 3;
};

bool CFileConverter::Convert(const CFolder& inputFolder, const CString& strInputName, const CString& strInput,
                             bool bFollowInputLink, const CFolder* pOutputFolder,
                             const CString& strOutputName, const CString& strOutput,
                             CConvertObserver* pObserver, bool bFollowOutputLink) {
    if (!Open(inputFolder, strInputName, strInput, bFollowInputLink, pOutputFolder, strOutputName, strOutput,
              pObserver, bFollowOutputLink))
        return false;
    while (StreamLine()) {
    }
    return EndStream();
}

bool CFileConverter::Open(const CFolder& inputFolder, const CString& strInputName, const CString& strInput,
                          bool bFollowInputLink, const CFolder* pOutputFolder, const CString& strOutputName,
                          const CString& strOutput, CConvertObserver* pObserver, bool bFollowOutputLink) {
    if (!Begin(strInput, pObserver))
        return false;
    if (!m_reader.Open(inputFolder, strInputName, bFollowInputLink)) {
        ReportFailure(pObserver, m_reader.Failed() ? u"read" : u"open", strInput, m_reader.LastError());
        return false;
    }
    if (pOutputFolder ? !m_writer.Create(*pOutputFolder, strOutputName, m_settings.bDryRun, bFollowOutputLink)
                      : !m_writer.CreateDryRunOfNewFile()) {
        m_reader.Close();
        ReportFailure(pObserver, u"create", strOutput, m_writer.LastError());
        return false;
    }
    StartStream(strInput, strOutput);
    return true;
}

bool CFileConverter::ConvertStandardStreams(CConvertObserver* pObserver) {
    const CString strInput(kStandardInputName), strOutput(kStandardOutputName);
    if (!Begin(strInput, pObserver))
        return false;
    if (!m_reader.OpenStandardInput()) {
        ReportFailure(pObserver, m_reader.Failed() ? u"read" : u"open", strInput, m_reader.LastError());
        return false;
    }
    m_writer.CreateStandardOutput(m_settings.bDryRun);
    return Stream(strInput, strOutput);
}

bool CFileConverter::ConvertStreams(CByteSource& source, CByteSink& sink, const CString& strInput,
                                    const CString& strOutput, CConvertObserver* pObserver) {
    if (!Begin(strInput, pObserver))
        return false;
    if (!m_reader.Open(source)) {
        ReportFailure(pObserver, u"read", strInput, m_reader.LastError());
        return false;
    }
    m_writer.Create(sink, m_settings.bDryRun);
    return Stream(strInput, strOutput);
}

// The settings of a conversion, taken before its input is opened.
bool CFileConverter::Begin(const CString& strInput, CConvertObserver* pObserver) {
    m_pObserver = pObserver;
    m_settings = pObserver ? pObserver->Settings() : CConvertSettings();
    m_checker = CCueChecker(m_settings.rate);
    m_nLine = 0;
    m_bFirstCue = true;
    m_guidelineCue = CGuidelineCue();
    m_middle = Middle::None;
    m_nCueLinesMet = 0;
    // The front ends refuse settings that do not go together; a caller that passes them anyway learns
    // why nothing is done.
    std::u16string why = MakeTimeReading(m_settings.timecode, m_settings.rate, m_settings.offset, m_reading);
    if (!why.empty()) {
        if (pObserver)
            pObserver->OnFailure(u"convert", strInput, CString(std::move(why)));
        return false;
    }
    if (!m_reader.SetCodePage(m_settings.pCodePage)) {
        if (pObserver)
            pObserver->OnFailure(u"read", strInput,
                                 AsciiToCString(m_settings.pCodePage->pszName) +
                                     u" cannot be decoded on this system");
        return false;
    }
    return true;
}

// The input is open and the output created: every line read, translated and written.
bool CFileConverter::Stream(const CString& strInput, const CString& strOutput) {
    StartStream(strInput, strOutput);
    while (StreamLine()) {
    }
    return EndStream();
}

void CFileConverter::StartStream(const CString& strInput, const CString& strOutput) {
    m_report = CFileReport();
    m_report.strInput = strInput;
    m_report.strOutput = strOutput;
    m_out.clear();
    // The guidelines are told only to those who listen.
    bool bGuidelines = m_pObserver && m_settings.guidelines.bOn;
    m_measure.Clear();
    m_cues.emplace(m_writer, m_out, bGuidelines ? &m_measure : nullptr,
                   m_settings.bReportCues && m_middle == Middle::None ? m_pObserver : nullptr, m_cueText);
}

bool CFileConverter::OpenFrom(const CFolder& inputFolder, const CString& strInputName,
                              const CString& strInput, const CFolder& outputFolder,
                              const CString& strOutputName, const CString& strOutput,
                              CConvertObserver* pObserver, unsigned long long nFromByte) {
    if (!Open(inputFolder, strInputName, strInput, true, &outputFolder, strOutputName, strOutput, pObserver,
              true))
        return false;
    if (!m_reader.SkipToLineAfter(nFromByte)) {
        const bool bFailed = m_reader.Failed();
        const unsigned long nError = m_reader.LastError();
        Abandon();
        if (bFailed)
            ReportFailure(pObserver, u"read", strInput, nError);
        else if (pObserver)
            pObserver->OnFailure(u"read", strInput, u"it cannot be read from the middle");
        return false;
    }
    m_middle = Middle::BeforeJoin;
    m_bFirstCue = false;
    StartStream(strInput, strOutput);
    return true;
}

// A list converted from its middle has met enough cue lines that what it carries to the next line
// is what a conversion from the start carries there: its output and its reports begin here.
void CFileConverter::ReachJoinPoint() {
    // The header and the lines before are not part of it; where some went out already (lines of
    // hundreds of kilobytes), the conversion is of no use.
    if (!m_writer.ForgetWritten()) {
        m_middle = Middle::NoJoin;
        return;
    }
    m_middle = Middle::Joined;
    m_report.nCues = m_report.nLinesPassedOver = m_report.nWarnings = 0;
    if (m_pObserver)
        m_pObserver->OnJoinPoint(m_reader.LineStartOffset(), m_nLine, JoinState());
}

std::u16string CFileConverter::JoinState() const {
    std::u16string state;
    AppendStateNumber(state, m_bFirstCue);
    m_checker.AppendState(state);
    const CGuidelineCue& pending = m_guidelineCue;
    const CWrittenCue& cue = pending.cue;
    const unsigned long long numbers[] = {
        pending.bOpen,     pending.bWritten, pending.bWritten ? m_nLine - pending.nLine : 0,
        pending.bColon,    cue.bTimed,       cue.nStartMs,
        cue.nEndMs,        cue.nCharacters,  cue.nLines,
        cue.nLongestLine,  cue.bHasPrevious, cue.nPreviousStartMs,
        cue.nPreviousEndMs};
    for (unsigned long long n : numbers)
        AppendStateNumber(state, n);
    AppendStateText(state, pending.line);
    m_measure.AppendState(state);
    if (m_cues)
        m_cues->AppendState(state);
    AppendStateNumber(state, m_writer.HoldsHalfPair());
    AppendStateNumber(state, m_reader.AtLineStart());
    return state;
}

bool CFileConverter::EndBeforeNextLine() {
    m_reader.Close();
    m_cues.reset(); // the cue under way goes on in the other half
    return CommitOutput();
}

// The .vtt is complete: put in place, and the observer told.
bool CFileConverter::CommitOutput() {
    if (!m_writer.Commit()) {
        ReportFailure(m_pObserver, u"write", m_report.strOutput, m_writer.LastError());
        return false;
    }
    if (m_pObserver)
        m_pObserver->OnConverted(m_report);
    return true;
}

bool CFileConverter::StreamLine() {
    bool bLineEnds = true;
    // Once a write has failed (a full disk, a closed pipe) nothing more can come of the input.
    if (m_writer.Failed() || !m_reader.ReadPart(m_part, bLineEnds))
        return false;
    m_nLine++;
    TranslateLine(bLineEnds, *m_cues, m_report);
    m_cues->EndLine();
    if (m_reader.LineHadForeignBytes())
        WarnForeignBytes(m_report);
    // A conversion from the middle that can no longer join has nothing more to do.
    if (m_middle == Middle::NoJoin)
        return false;
    if (m_middle == Middle::BeforeJoin && m_nCueLinesMet >= kCueLinesBeforeJoin && m_reader.AtLineStart() &&
        !m_writer.HoldsHalfPair())
        ReachJoinPoint();
    return true;
}

bool CFileConverter::EndStream() {
    CConvertObserver* pObserver = m_pObserver;
    if (Quiet()) {
        // A conversion from the middle that never came to its join point: nothing to say.
        Abandon();
        return false;
    }
    m_reader.Close();
    if (m_reader.Failed()) {
        m_writer.Discard();
        m_cues.reset();
        ReportFailure(pObserver, u"read", m_report.strInput, m_reader.LastError());
        return false;
    }
    CheckGuidelines(m_report);
    m_cues->Close();
    m_cues->EndLine();
    m_cues.reset();
    return CommitOutput();
}

// One line, whose first part is in m_part.
void CFileConverter::TranslateLine(bool bLineEnds, CCueStream& cues, CFileReport& report) {
    std::u16string_view line = CleanLine(m_part, m_scratch);
    m_line = line;
    std::u16string_view text;
    m_timing.clear();
    switch (TranslateCueLine(line, !bLineEnds, m_reading, m_timing, text, m_times)) {
    case CueLineKind::Cue:
        AddCue(text, bLineEnds, cues, report);
        break;
    case CueLineKind::Blank:
        break;
    case CueLineKind::SpacesSoFar:
        TranslateSpacesSoFar(bLineEnds, cues, report);
        break;
    case CueLineKind::Continuation:
        ContinueCue(line, bLineEnds, cues, report);
        break;
    }
}

// A cue line: its timing line is in m_timing, its text begins with text.
void CFileConverter::AddCue(std::u16string_view text, bool bLineEnds, CCueStream& cues, CFileReport& report) {
    m_nCueLinesMet++;
    // The cue above is complete.
    CheckGuidelines(report);
    // The first cue of a list, and cues whose times were computed, may need more said or done.
    if ((m_bFirstCue || m_times.start.bComputed) && !TakeCue(cues, report)) [[unlikely]] {
        PassRestOfLine(bLineEnds, &cues);
        return;
    }
    report.nCues++;
    CheckCue(report);
    StartGuidelineCue();
    CCueReport cue;
    // Only a caller that lists the cues gets their times as numbers: reading both times again costs
    // about 160 instructions a cue, a twentieth of what quorvale-convert spends on one.
    if (m_settings.bReportCues) {
        cue.nLine = m_nLine;
        cue.bTimed = ReadWebVttTime(m_times.start, cue.nStartMs) == nullptr &&
                     ReadWebVttTime(m_times.end, cue.nEndMs) == nullptr;
    }
    cues.AddCue(m_timing, cue);
    cues.AddText(text);
    // Nearly every line ends within its first part: no call for the rest.
    if (!bLineEnds)
        PassRestOfLine(bLineEnds, &cues);
}

// The line just read held bytes that are not characters of the chosen code page: they were read as
// U+FFFD, so the list is likely in another code page.
void CFileConverter::WarnForeignBytes(CFileReport& report) {
    if (!m_pObserver)
        return;
    Warn(report, m_nLine, u"bytes that are not " + AsciiToCString(m_settings.pCodePage->pszName),
         CWarnedLine{.text = CleanLine(m_part, m_scratch)});
}

// Every warning goes through here: a conversion from the middle of a list counts but says nothing
// before its join point.
void CFileConverter::Warn(CFileReport& report, uint64_t nLine, const CString& strWhat,
                          const CWarnedLine& line) {
    report.nWarnings++;
    if (!Quiet())
        m_pObserver->OnWarning(report.strInput, nLine, strWhat, line);
}

// A time moved by the offset, which may be below 0: "-00:00:01.500".
CString MovedTime(long long nMs) {
    std::u16string text;
    if (nMs < 0)
        text += u'-';
    AppendMilliseconds(text, static_cast<unsigned long long>(nMs < 0 ? -nMs : nMs));
    return CString(std::move(text));
}

// The first cue of a list, or one with computed times, in m_times: false where it is left out (it
// ends at or before 0 once moved). Without an offset, the first cue may show that the list counts from
// a programme start.
bool CFileConverter::TakeCue(CCueStream& cues, CFileReport& report) {
    const bool bFirstCue = m_bFirstCue;
    m_bFirstCue = false;
    if (m_times.start.bComputed && m_times.bLeftOut) {
        LeaveOutCue(cues, report);
        return false;
    }
    if (bFirstCue && !m_reading.bOffset)
        TellProgrammeStart(report);
    if (m_times.start.bComputed && m_times.bStartMoved && m_pObserver) {
        CWarnedLine line{.text = m_line};
        line.bTimed = true;
        line.nStartMs = m_times.start.nWrittenMs;
        line.nEndMs = m_times.end.nWrittenMs;
        Warn(report, m_nLine,
             u"the cue starts at " + MovedTime(m_times.nMovedStartMs) +
                 u" once moved by the offset, before the start of the video: it starts "
                 u"at 00:00:00.000",
             line);
    }
    return true;
}

// The cue in m_times ends at or before 0 once moved: it is left out, and the observer told.
void CFileConverter::LeaveOutCue(CCueStream& cues, CFileReport& report) {
    cues.LeaveOutCue();
    if (!m_pObserver)
        return;
    Warn(report, m_nLine,
         u"the cue ends at " + MovedTime(m_times.nMovedEndMs) +
             u" once moved by the offset, at or before the start of the video: it is "
             u"left out",
         CWarnedLine{.text = m_line});
}

// The first cue, in m_times, starts an hour or more in: the list likely counts from a programme start
// such as 10:00:00:00, and a player shows nothing for that long. The observer is told the offset that
// fixes it.
void CFileConverter::TellProgrammeStart(CFileReport& report) {
    CTimecode start;
    unsigned long long nStartMs;
    if (!m_pObserver || !ReadTimecode(m_times.start, start) || start.nHours == 0 ||
        ReadWebVttTime(m_times.start, nStartMs) != nullptr)
        return;
    // Drop-frame labels subtract exactly only from a drop-frame offset.
    const char16_t separator = m_reading.kind == TimecodeKind::Smpte && !m_times.start.bColon ? u';' : u':';
    std::u16string programmeStart = AsciiToCString(std::to_string(start.nHours)).Str();
    if (programmeStart.size() < 2)
        programmeStart.insert(0, 1, u'0');
    for (int i = 0; i < 3; i++)
        programmeStart += std::u16string{separator, u'0', u'0'};
    std::u16string written;
    AppendTime(written, m_times.start);
    CWarnedLine line{.text = m_line};
    line.bTimed = ReadWebVttTime(m_times.start, line.nStartMs) == nullptr &&
                  ReadWebVttTime(m_times.end, line.nEndMs) == nullptr;
    line.programmeStart = programmeStart;
    Warn(report, m_nLine,
         u"the first cue starts at " + CString(std::move(written)) +
             u"; a list that counts from a programme start of " + CString(programmeStart) +
             u" needs --offset=-" + CString(programmeStart),
         line);
}

// Tells the observer what a WebVTT reader will mind in the timing of the cue in m_times.
void CFileConverter::CheckCue(CFileReport& report) {
    if (!m_pObserver)
        return;
    m_checker.Check(m_times, m_problems);
    if (m_problems.empty())
        return;
    CWarnedLine line{.text = m_line};
    line.bTimed = ReadWebVttTime(m_times.start, line.nStartMs) == nullptr &&
                  ReadWebVttTime(m_times.end, line.nEndMs) == nullptr;
    line.bBackwards = m_checker.RunsBackwards();
    for (const CString& strProblem : m_problems) {
        Warn(report, m_nLine, strProblem, line);
    }
}

// A cue line begins a cue, which the guidelines check once it is complete: what they need of its line
// is kept until then.
void CFileConverter::StartGuidelineCue() {
    if (!m_pObserver || !m_settings.guidelines.bOn)
        return;
    CGuidelineCue& pending = m_guidelineCue;
    CWrittenCue& cue = pending.cue;
    // The cue written before it, where it was timed, is the one the gap is measured from.
    cue.bHasPrevious = pending.bWritten && cue.bTimed;
    cue.nPreviousStartMs = cue.nStartMs;
    cue.nPreviousEndMs = cue.nEndMs;
    pending.bOpen = pending.bWritten = true;
    pending.nLine = m_nLine;
    pending.line.assign(m_line);
    pending.bColon = m_times.start.bColon;
    cue.bTimed = ReadWebVttTime(m_times.start, cue.nStartMs) == nullptr &&
                 ReadWebVttTime(m_times.end, cue.nEndMs) == nullptr;
    m_measure.Clear();
}

// The cue begun last is complete (the next cue line or the end of the input has come): tells the
// observer each limit of the guidelines that it is past, on the cue's own line.
void CFileConverter::CheckGuidelines(CFileReport& report) {
    CGuidelineCue& pending = m_guidelineCue;
    if (!pending.bOpen || !m_pObserver)
        return;
    pending.bOpen = false;
    CWrittenCue& cue = pending.cue;
    cue.nCharacters = m_measure.Characters();
    cue.nLines = m_measure.Lines();
    cue.nLongestLine = m_measure.LongestLine();
    ::CheckGuidelines(m_settings.guidelines, cue, GapFrameRate(m_reading, pending.bColon),
                      m_guidelineProblems);
    if (m_guidelineProblems.empty())
        return;
    CWarnedLine line{.text = pending.line};
    line.bTimed = cue.bTimed;
    line.nStartMs = cue.nStartMs;
    line.nEndMs = cue.nEndMs;
    line.bBackwards = cue.bTimed && cue.nEndMs <= cue.nStartMs;
    if (cue.bTimed && !line.bBackwards)
        line.nCpsTenths = CpsTenths(cue.nCharacters, cue.nEndMs - cue.nStartMs);
    for (const CGuidelineProblem& problem : m_guidelineProblems) {
        line.pszGuideline = GuidelineOptionName(problem.limit);
        Warn(report, pending.nLine, problem.strWhat, line);
    }
}

// A line of text: more text for the cue before it, or passed over where there is none yet.
void CFileConverter::ContinueCue(std::u16string_view text, bool bLineEnds, CCueStream& cues,
                                 CFileReport& report) {
    if (!cues.StartTextLine()) {
        report.nLinesPassedOver++;
        PassRestOfLine(bLineEnds, nullptr);
        return;
    }
    cues.AddText(text);
    PassRestOfLine(bLineEnds, &cues);
}

// The parts of a long line after its first: more text for the cue, or nothing where pCues is null.
void CFileConverter::PassRestOfLine(bool bLineEnds, CCueStream* pCues) {
    while (!bLineEnds && m_reader.ReadPart(m_part, bLineEnds)) {
        if (pCues)
            pCues->AddText(CleanLine(m_part, m_scratch));
    }
}

// A long line whose first part holds spaces (and maybe the file's mark) only: blank when the rest is
// spaces too, else text, all of it. Only the first part is held; the spaces after it are counted.
void CFileConverter::TranslateSpacesSoFar(bool bLineEnds, CCueStream& cues, CFileReport& report) {
    m_held = CleanLine(m_part, m_scratch);
    unsigned long long nSpaces = 0;
    std::u16string_view rest;
    while (!bLineEnds && m_reader.ReadPart(m_part, bLineEnds)) {
        rest = CleanLine(m_part, m_scratch);
        if (!IsAllSpaces(rest))
            break;
        nSpaces += rest.size();
        rest = {};
    }
    if (rest.empty())
        return; // blank
    if (IsAllSpaces(m_held)) {
        // Spaces in front of the first token change nothing: what follows them decides, as it would
        // at the start of a line. (The file's mark among them would stand for a leading token.)
        std::u16string_view text;
        m_timing.clear();
        CueLineKind kind = TranslateCueLine(rest, !bLineEnds, m_reading, m_timing, text, m_times);
        if (kind == CueLineKind::Cue) {
            AddCue(text, bLineEnds, cues, report);
            return;
        }
        if (kind == CueLineKind::Blank)
            return;
    }
    if (!cues.StartTextLine()) {
        report.nLinesPassedOver++;
        PassRestOfLine(bLineEnds, nullptr);
        return;
    }
    cues.AddText(m_held);
    static constexpr char16_t kSpaces[] = u"                                                                ";
    const std::u16string_view spaces(kSpaces, sizeof kSpaces / sizeof kSpaces[0] - 1);
    for (; nSpaces > 0; nSpaces -= std::min<unsigned long long>(nSpaces, spaces.size()))
        cues.AddText(
            spaces.substr(0, static_cast<size_t>(std::min<unsigned long long>(nSpaces, spaces.size()))));
    cues.AddText(rest);
    PassRestOfLine(bLineEnds, &cues);
}

// One converter per thread, kept for the life of the thread, so its buffers serve every file.
CFileConverter& ThreadConverter() {
    thread_local CFileConverter converter;
    return converter;
}

// Runs convert (a conversion by the thread's converter) so that whatever goes wrong is that file's
// failure: its temporary file is removed, and a walk goes on with its next entry.
template <class Convert>
bool ConvertGuarded(const CString& strInput, CConvertObserver* pObserver, Convert convert) {
    CFileConverter& converter = ThreadConverter();
    return RunGuarded([&] { return convert(converter); },
                      [&](const CString& strReason) {
                          converter.Abandon();
                          if (pObserver)
                              pObserver->OnFailure(u"convert", strInput, strReason);
                      });
}
} // namespace

bool ConvertHeldFile(const CFolder& inputFolder, const CString& strInputName, const CString& strInput,
                     bool bFollowInputLink, const CFolder* pOutputFolder, const CString& strOutputName,
                     const CString& strOutput, CConvertObserver* pObserver, bool bFollowOutputLink) {
    return ConvertGuarded(strInput, pObserver, [&](CFileConverter& converter) {
        return converter.Convert(inputFolder, strInputName, strInput, bFollowInputLink, pOutputFolder,
                                 strOutputName, strOutput, pObserver, bFollowOutputLink);
    });
}

bool ConvertStandardInput(CConvertObserver* pObserver) {
    return ConvertGuarded(CString(kStandardInputName), pObserver, [&](CFileConverter& converter) {
        return converter.ConvertStandardStreams(pObserver);
    });
}

bool ConvertBytes(CByteSource& source, CByteSink& sink, const CString& strInput, const CString& strOutput,
                  CConvertObserver* pObserver) {
    return ConvertGuarded(strInput, pObserver, [&](CFileConverter& converter) {
        return converter.ConvertStreams(source, sink, strInput, strOutput, pObserver);
    });
}

bool ConvertFile(const CFolder& inputFolder, const CString& strInputName, const CFolder& outputFolder,
                 const CString& strOutputName, CConvertObserver* pObserver, bool bFollowInputLink,
                 bool bFollowOutputLink) {
    return ConvertHeldFile(inputFolder, strInputName, inputFolder.PathOf(strInputName), bFollowInputLink,
                           &outputFolder, strOutputName, outputFolder.PathOf(strOutputName), pObserver,
                           bFollowOutputLink);
}

void CSteppedConversion::GiveUp() {
    if (m_bUnderWay)
        ThreadConverter().Abandon();
    m_bUnderWay = false;
}

bool CSteppedConversion::Start(const CString& strInput, const CString& strOutput,
                               CConvertObserver* pObserver) {
    return StartAt(strInput, strOutput, pObserver, std::nullopt);
}

bool CSteppedConversion::StartFrom(const CString& strInput, const CString& strOutput,
                                   CConvertObserver* pObserver, unsigned long long nFromByte) {
    return StartAt(strInput, strOutput, pObserver, nFromByte);
}

bool CSteppedConversion::StartAt(const CString& strInput, const CString& strOutput,
                                 CConvertObserver* pObserver, std::optional<unsigned long long> fromByte) {
    GiveUp();
    m_bConverted = m_bAtStop = false;
    m_nStopLine = kNoStop;
    m_strInput = strInput;
    m_pObserver = pObserver;
    CString strInputName, strOutputName;
    if (!m_inputFolder.OpenParentOf(strInput, strInputName)) {
        ReportFailure(pObserver, u"open", strInput, m_inputFolder.LastError());
        return false;
    }
    if (!m_outputFolder.OpenParentOf(strOutput, strOutputName)) {
        ReportFailure(pObserver, u"create", strOutput, m_outputFolder.LastError());
        return false;
    }
    m_bUnderWay = ConvertGuarded(strInput, pObserver, [&](CFileConverter& each) {
        if (fromByte)
            return each.OpenFrom(m_inputFolder, strInputName, strInput, m_outputFolder, strOutputName,
                                 strOutput, pObserver, *fromByte);
        return each.Open(m_inputFolder, strInputName, strInput, true, &m_outputFolder, strOutputName,
                         strOutput, pObserver, true);
    });
    return m_bUnderWay;
}

std::u16string CSteppedConversion::JoinState() const {
    return m_bAtStop ? ThreadConverter().JoinState() : std::u16string();
}

uint64_t CSteppedConversion::LinesTranslated() const {
    return m_bUnderWay ? ThreadConverter().LinesTranslated() : 0;
}

bool CSteppedConversion::EndAtStop() {
    if (!m_bAtStop || !m_bUnderWay)
        return false;
    m_bAtStop = m_bUnderWay = false;
    m_bConverted = ConvertGuarded(m_strInput, m_pObserver,
                                  [&](CFileConverter& converter) { return converter.EndBeforeNextLine(); });
    return m_bConverted;
}

bool CSteppedConversion::Step(unsigned long long nHeldBytes, unsigned long long nStopAt) {
    m_bAtStop = false;
    if (!m_bUnderWay)
        return false;
    bool bMore = ConvertGuarded(m_strInput, m_pObserver, [&](CFileConverter& converter) {
        for (;;) {
            // Stopped at that line once, the conversion goes on past it.
            if (nStopAt != kNoStop && converter.LinesTranslated() != m_nStopLine &&
                converter.AtLine(nStopAt)) {
                m_bAtStop = true;
                m_nStopLine = converter.LinesTranslated();
                return true;
            }
            if (!converter.StreamLine())
                break;
            // The reader's next read mostly takes at most a part; where it takes more (a long line looked
            // at twice), the host reads it there and then.
            if (converter.NextReadOffset() + CSubtitleReader::kPartBytes > nHeldBytes)
                return true;
        }
        m_bConverted = converter.EndStream();
        return false;
    });
    m_bUnderWay = bMore;
    return bMore;
}

bool ConvertFile(const CString& strInput, const CString& strOutput, CConvertObserver* pObserver) {
    CSteppedConversion conversion;
    if (!conversion.Start(strInput, strOutput, pObserver))
        return false;
    while (conversion.Step(std::numeric_limits<unsigned long long>::max())) {
    }
    return conversion.Converted();
}
