// Converting subtitle lists: a folder tree, or one named entry of a folder.
#pragma once

#include "convert/cue_line.h"
#include "platform/code_page.h"
#include "platform/cstring.h"
#include "platform/folder.h"

#include <cstdint>
#include <string>
#include <unordered_map>

struct CFileReport {
    CString strInput;
    CString strOutput;
    uint64_t nCues = 0;
    uint64_t nLinesPassedOver = 0; // text before the first cue, which no cue can take
    uint64_t nWarnings = 0;        // problems in the cues' timing that a WebVTT reader will mind
};

// How a conversion is done; the defaults are what the desktop program does.
struct CConvertSettings {
    CFrameRate rate;
    // The code page of 8-bit lines that are not UTF-8; nullptr: Windows-1252, as the desktop program reads.
    const CCodePage* pCodePage = nullptr;
    bool bDryRun = false; // read and translate everything, write nothing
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
};

class CConvertObserver {
  public:
    virtual ~CConvertObserver() = default;
    // How the caller wants lists converted; asked once for every file.
    virtual CConvertSettings Settings() const { return CConvertSettings(); }
    // A folder is about to be listed.
    virtual void OnFolder(const CString& /*strPath*/) {}
    // A .vtt was written and put in place (in a dry run: would have been).
    virtual void OnConverted(const CFileReport& /*report*/) {}
    // A cue line whose timing a WebVTT reader will reject or misplay (nLine counts from 1). Only asked
    // for by callers that report it: the desktop program passes no observer and says nothing.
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
};

// The .vtt files that the requests of one run have made, or in a dry run would make, so that where
// two requests would make the same one, the first keeps it and the second is passed over.
class COutputClaims {
  public:
    // Empty when no input has claimed strOutput yet: strInput now has. Otherwise the input that has.
    CString Claim(const CString& strOutput, const CString& strInput);
    // The same for the .vtt strName written beside its list, in the folder of that identity, however
    // the requests named the folder.
    CString Claim(const CFolderId& folder, const CString& strName, const CString& strInput);

  private:
    std::unordered_map<std::u16string, CString> m_claims;
};

struct CWalkOptions {
    // Links met in the walk are followed: links to folders are entered, links to ".txt" files read.
    // false: no link found inside the request is followed, whatever it leads to. A link that the
    // request names is followed either way.
    bool bEnterFolderLinks = true;
    // Where the .vtt files go: empty, beside their lists; else below this folder, the tree below the
    // request's folder mirrored (a named file's .vtt straight in it). Folders are made as needed.
    CString strOutputDir;
    // Where given, every .vtt is claimed there before it is written (see COutputClaims).
    COutputClaims* pClaims = nullptr;
};

// Converts what the request names. An empty file name stands for every entry of the folder: each
// ".txt" file (any letter case) in the folder and in all folders below it becomes a ".vtt" beside it.
// A file name names one entry: a folder is walked; a file converts the ".txt" file of its title.
// Each real folder is walked at most once, however many links lead to it. Each folder of the current
// path is held open, and everything in it is reached by its name in that folder, never by a path from
// the start: a folder renamed or swapped for a link while the walk is in it cannot lead it elsewhere.
void ConvertFolder(CString strFolder, CString strFileName, CConvertObserver* pObserver = nullptr,
                   const CWalkOptions& options = {});

// Converts one subtitle list into a WebVTT file. false when it could not (the observer hears why);
// running out of memory is one such failure, not an exception.
bool ConvertFile(const CString& strInput, const CString& strOutput, CConvertObserver* pObserver = nullptr);
// The same for an input and an output each named in a held folder (the same folder or two). With
// bFollowInputLink false an input that is a link is not read (the observer hears OnFileLinkSkipped).
bool ConvertFile(const CFolder& inputFolder, const CString& strInputName, const CFolder& outputFolder,
                 const CString& strOutputName, CConvertObserver* pObserver = nullptr,
                 bool bFollowInputLink = true);

// The names that stand for the standard streams in reports.
inline constexpr char16_t kStandardInputName[] = u"<stdin>";
inline constexpr char16_t kStandardOutputName[] = u"<stdout>";

// Converts the list on standard input into WebVTT on standard output, as ConvertFile converts a file.
// The observer hears of it under the names above. A write that fails (a closed pipe) ends it.
bool ConvertStandardInput(CConvertObserver* pObserver = nullptr);
