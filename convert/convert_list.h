// Converting one subtitle list: bytes in, a WebVTT file and a report out. The walk, standard input,
// the web page's module and the libraries all convert through here.
#pragma once

#include "convert/byte_stream.h"
#include "convert/cue_line.h"
#include "convert/guidelines.h"
#include "platform/code_page.h"
#include "platform/cstring.h"
#include "platform/folder.h"

#include <cstdint>
#include <optional>
#include <string>

struct CFileReport {
    CString strInput;
    CString strOutput;
    uint64_t nCues = 0;
    uint64_t nLinesPassedOver = 0; // text before the first cue, which no cue can take
    uint64_t nWarnings = 0; // problems that a WebVTT reader will mind, and limits of the guidelines passed
};

// How a conversion is done; the defaults are what the desktop program does.
struct CConvertSettings {
    CFrameRate rate;
    // How times are read (--timecode), and how far they are moved (--offset). The default reading
    // copies the fields of each time; the others compute every time and write it from milliseconds.
    TimecodeKind timecode = TimecodeKind::Clock;
    CTimeOffset offset;
    // The code page of 8-bit lines that are not UTF-8; nullptr: Windows-1252, as the desktop program reads.
    const CCodePage* pCodePage = nullptr;
    bool bDryRun = false;     // read and translate everything, write nothing
    bool bReportCues = false; // tell the observer of every cue (OnCue)
    // Limits of delivery guidelines that each cue is checked against, where they are on.
    CGuidelines guidelines;
};

// A cue as the library callers list it, once it is complete.
struct CCueReport {
    uint64_t nLine = 0; // of its cue line, from 1
    // Its times in milliseconds, where both are WebVTT times: what its timing line says.
    bool bTimed = false;
    unsigned long long nStartMs = 0, nEndMs = 0;
    // Its text as the list has it (no arrow escaped), its lines joined by U+000A; valid during the call.
    std::u16string_view text;
};

// Learns what a conversion did. Every method has an empty default; the desktop program passes none.
// The line a warning is about, as a page can show it beside the warning.
struct CWarnedLine {
    // Its text without carriage returns (of a line longer than a part the reader holds, one part),
    // valid during the call.
    std::u16string_view text;
    // The times of the cue it begins, in milliseconds, where both are WebVTT times: what a WebVTT
    // reader shows the cue at.
    bool bTimed = false;
    unsigned long long nStartMs = 0, nEndMs = 0;
    // The cue ends at or before its start (a timed cue only): a page marks it as running backwards.
    bool bBackwards = false;
    // Of the warning that the first cue starts an hour or more in: the programme start that the list
    // likely counts from ("10:00:00:00"), which the offset should take away. Empty for any other.
    std::u16string_view programmeStart = {};
    // Of a cue past a limit of the guidelines: the option of that limit ("max-cps"), else nullptr;
    // and the cue's characters a second in tenths, rounded up, where it is timed and runs forward.
    const char* pszGuideline = nullptr;
    uint64_t nCpsTenths = 0;
};

class CConvertObserver {
  public:
    virtual ~CConvertObserver() = default;
    // How the caller wants lists converted; asked once for every file.
    virtual CConvertSettings Settings() const { return CConvertSettings(); }
    // A folder is about to be listed.
    virtual void OnFolder(const CString& /*strPath*/) {}
    // A cue is complete; only asked for where Settings() has bReportCues.
    virtual void OnCue(const CCueReport& /*cue*/) {}
    // A .vtt was written and put in place (in a dry run: would have been).
    virtual void OnConverted(const CFileReport& /*report*/) {}
    // A cue line whose timing a WebVTT reader will reject or misplay, or whose cue is past a limit of
    // the guidelines (nLine counts from 1). Only asked for by callers that report it: the desktop
    // program passes no observer and says nothing.
    virtual void OnWarning(const CString& /*strInput*/, uint64_t /*nLine*/, const CString& /*strWhat*/,
                           const CWarnedLine& /*line*/) {}
    // Something could not be done: "cannot <verb> <path>: <reason>".
    virtual void OnFailure(const CString& /*strVerb*/, const CString& /*strPath*/,
                           const CString& /*strReason*/) {}
    // A folder already on the current path (a link back up the tree) was not entered again.
    virtual void OnCycleSkipped(const CString& /*strPath*/) {}
    // A folder already walked, reached again through another path (a second link to it), was not
    // entered again.
    virtual void OnFolderRepeated(const CString& /*strPath*/) {}
    // A link to a folder was not entered (CWalkOptions::bEnterFolderLinks is false).
    virtual void OnLinkSkipped(const CString& /*strPath*/) {}
    // A ".txt" that is a link (to a file, or to nothing) was not read, as links are not followed.
    virtual void OnFileLinkSkipped(const CString& /*strPath*/) {}
    // The folder the .vtt files go to (CWalkOptions::strOutputDir), met in the walk, was not entered.
    virtual void OnOutputFolderSkipped(const CString& /*strPath*/) {}
    // A ".txt" file was left as it is, on purpose; strReason says why. A name Windows keeps for a
    // device is passed over too, whether it is the ".txt" file or the ".vtt" it would make.
    virtual void OnPassedOver(const CString& /*strPath*/, const CString& /*strReason*/) {}
    // A temporary file that a conversion cut short (a process killed) left beside a .vtt was removed.
    virtual void OnAbandonedOutputRemoved(const CString& /*strPath*/) {}
    // A conversion of a list from its middle (CSteppedConversion::StartFrom) reached the line its output
    // begins with: the line starting at nByte of the input, after nLines lines of its own; state is
    // what it carries to that line (valid during the call). Nothing was reported before it.
    virtual void OnJoinPoint(unsigned long long /*nByte*/, uint64_t /*nLines*/,
                             std::u16string_view /*state*/) {}
};

// Converts one subtitle list into a WebVTT file. false when it could not (the observer hears why);
// running out of memory is one such failure, not an exception.
bool ConvertFile(const CString& strInput, const CString& strOutput, CConvertObserver* pObserver = nullptr);
// The same for an input and an output each named in a held folder (the same folder or two). With
// bFollowInputLink false an input that is a link is not read (the observer hears OnFileLinkSkipped);
// with bFollowOutputLink false an output that is a link is replaced by a new file without a look at
// what it leads to (see COutputFile::Create).
bool ConvertFile(const CFolder& inputFolder, const CString& strInputName, const CFolder& outputFolder,
                 const CString& strOutputName, CConvertObserver* pObserver = nullptr,
                 bool bFollowInputLink = true, bool bFollowOutputLink = true);

// Converts one list as ConvertFile does, in steps, for a host that must go back to its own loop now
// and then: the web page's worker reads the next slice of a large list while the lines of the slice
// before it convert. Start opens the list and creates the .vtt (false: failed, and the observer heard
// why). Each Step translates lines while the reads they need stay within the first nHeldBytes of the
// input (which the host holds ready), at least one line, and returns true while more is to come; once
// it returns false the observer has heard how the conversion ended. A read past nHeldBytes is still
// made, only the host has to wait for it. The output is the same whatever the steps. A new Start gives up a
// conversion that is still under way, removing its unfinished output. It converts with the thread's
// converter, as ConvertFile does: between two Steps nothing else on that thread may convert.
class CSteppedConversion {
  public:
    CSteppedConversion() = default;
    CSteppedConversion(const CSteppedConversion&) = delete;
    CSteppedConversion& operator=(const CSteppedConversion&) = delete;
    ~CSteppedConversion() { GiveUp(); }

    bool Start(const CString& strInput, const CString& strOutput, CConvertObserver* pObserver);
    // With nStopAt, a Step also stops before the line that starts at that byte of the input, where it
    // comes to one: it returns true and AtStop() tells it, and the conversion may end there (EndAtStop)
    // or go on with further Steps.
    static constexpr unsigned long long kNoStop = ~0ull;
    bool Step(unsigned long long nHeldBytes, unsigned long long nStopAt = kNoStop);
    bool AtStop() const { return m_bAtStop; }
    // Once Step has returned false: whether the list was converted.
    bool Converted() const { return m_bConverted; }

    // Two threads converting one large list: the second half by StartFrom, whose conversion starts with
    // the first line after the first line end at or after nFromByte and converts quietly (nothing
    // written, nothing reported, not even a failure to read) until its join point, the line after its
    // third cue line; there the observer hears OnJoinPoint, and from then on all is written and reported
    // as usual, lines numbered in its own count, cues not listed (OnCue). Where the list ends first no
    // join point comes and nothing is reported. The first half converts from Start with that byte as
    // its stop: where it stops there and its JoinState() equals the state of the join point, the two
    // .vtt files one after the other, the second's warnings with lines moved on by LinesTranslated()
    // less the join point's nLines, and their counts summed are what one conversion gives. false where
    // the list cannot be opened or cannot seek (the observer heard why).
    bool StartFrom(const CString& strInput, const CString& strOutput, CConvertObserver* pObserver,
                   unsigned long long nFromByte);
    // At a stop: the state carried to the next line, and the lines translated so far.
    std::u16string JoinState() const;
    uint64_t LinesTranslated() const;
    // At a stop: ends the conversion there without anything the end of a list does, writing the .vtt
    // as it stands (the last cue's closing lines are the second half's) and reporting it as converted.
    bool EndAtStop();
    // Drops a conversion under way, and its unfinished output; the observer hears nothing more of it.
    void GiveUp();

  private:
    bool StartAt(const CString& strInput, const CString& strOutput, CConvertObserver* pObserver,
                 std::optional<unsigned long long> fromByte);

    CFolder m_inputFolder;
    CFolder m_outputFolder;
    CString m_strInput;
    CConvertObserver* m_pObserver = nullptr;
    bool m_bUnderWay = false;
    bool m_bConverted = false;
    bool m_bAtStop = false;
    unsigned long long m_nStopLine = kNoStop; // the lines translated when it last stopped
};

// The names that stand for the standard streams in reports.
inline constexpr char16_t kStandardInputName[] = u"<stdin>";
inline constexpr char16_t kStandardOutputName[] = u"<stdout>";

// Converts the list on standard input into WebVTT on standard output, as ConvertFile converts a file.
// The observer hears of it under the names above. A write that fails (a closed pipe) ends it.
bool ConvertStandardInput(CConvertObserver* pObserver = nullptr);

// Converts the list that source gives into the WebVTT that sink takes, as ConvertFile converts a file,
// for callers that hold the bytes themselves (the libraries). The observer hears of it under strInput
// and strOutput. What the sink took before a failure is the caller's to drop.
bool ConvertBytes(CByteSource& source, CByteSink& sink, const CString& strInput, const CString& strOutput,
                  CConvertObserver* pObserver);

// Converts one list, its input and its output named in held folders; pOutputFolder is null only in a
// dry run whose output folder is not made yet. strInput and strOutput are the paths to report.
bool ConvertHeldFile(const CFolder& inputFolder, const CString& strInputName, const CString& strInput,
                     bool bFollowInputLink, const CFolder* pOutputFolder, const CString& strOutputName,
                     const CString& strOutput, CConvertObserver* pObserver, bool bFollowOutputLink = true);

// Tells the observer that strPath could not be dealt with (nError): a failure to <verb> it, or, for a
// name kept for a device or a link not followed, a file passed over on purpose.
void ReportFailure(CConvertObserver* pObserver, const char16_t* pszVerb, const CString& strPath,
                   unsigned long nError);
