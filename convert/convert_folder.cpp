#include "convert/convert_folder.h"

#include "convert/cue_checks.h"
#include "convert/cue_line.h"
#include "convert/text_reader.h"
#include "convert/vtt_writer.h"
#include "platform/file_find.h"
#include "platform/paths.h"

#include <algorithm>
#include <exception>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

struct CWalk;
void WalkFolder(CWalk& walk, const CString& strFolder, const CString& strFileName);

void ReportFailure(CConvertObserver* pObserver, const char16_t* pszVerb, const CString& strPath,
                   unsigned long nError) {
    if (!pObserver)
        return;
    // A name Windows keeps for a device ("nul.txt") is no file to convert or write: not a failure.
    if (nError == kErrorDeviceName)
        pObserver->OnPassedOver(strPath, DescribeSystemError(nError));
    else
        pObserver->OnFailure(pszVerb, strPath, DescribeSystemError(nError));
}

// One walk: every folder entered so far, so that a folder reached again through another path (a
// second link to it, or a link back up the tree) is not walked again, and each ".txt" is converted once.
struct CFolderIdHash {
    size_t operator()(const CFolderId& id) const {
        return std::hash<uint64_t>()(id.index * 0x9E3779B97F4A7C15ull ^ id.volume);
    }
};

struct CWalk {
    CConvertObserver* pObserver = nullptr;
    CWalkOptions options;
    std::vector<CFolderId> path; // the folders on the current path: a link back up is a cycle
    std::unordered_set<CFolderId, CFolderIdHash> walked;

    bool IsOnPath(const CFolderId& id) const { return std::find(path.begin(), path.end(), id) != path.end(); }
};

// The ".txt" file of a title. Where names tell letter case apart, "x.TXT" serves when there is no
// "x.txt" (on Windows the first lookup already finds either).
CString TxtOfTitle(const CString& strRoot, const CString& strTitle) {
    CString strName = strTitle + u".txt";
    CFileFind finder;
    if (finder.FindFile(strRoot + strName))
        return strRoot + strName;
    if (finder.FindFile(strRoot + u"*.*")) {
        BOOL bMore = TRUE;
        while (bMore) {
            bMore = finder.FindNextFile();
            if (!finder.IsDirectory() && finder.GetFileName().CompareNoCase(strName) == 0)
                return finder.GetFilePath();
        }
    }
    // Not there: opening it says so.
    return strRoot + strName;
}

// Whether a file named exactly strExactPath stands beside the listed entry, as another file. On a file
// system that ignores case, "x.txt" beside "x.TXT" is the entry itself.
bool HasExactTwin(const CFileFind& finder, const CString& strExactPath) {
    CFileFind lookup;
    CFolderId exactId, selfId;
    if (!lookup.FindFile(strExactPath) || !GetFolderId(strExactPath, exactId))
        return false;
    lookup.FindNextFile();
    if (lookup.IsDirectory())
        return false;
    return !(GetFolderId(finder.GetFilePath(), selfId) && selfId == exactId);
}

// Where names tell letter case apart, x.txt, x.TXT and x.Txt can stand side by side, and each would
// write x.vtt over the others'. The one named exactly ".txt" makes x.vtt; failing that, the first
// listed. Holds the name that made each title's .vtt in the folder being listed.
class CTitleClaims {
  public:
    // Empty when this entry makes its .vtt; otherwise why it is passed over.
    CString Claim(const CFileFind& finder) {
        CString strName = finder.GetFileName();
        CString strTitle = finder.GetFileTitle();
        CString strExact = strTitle + u".txt";
        if (strName == strExact) {
            m_claims[strTitle.Str()] = strName;
            return CString();
        }
        CString strClaimer;
        if (auto it = m_claims.find(strTitle.Str()); it != m_claims.end())
            strClaimer = it->second;
        else if (HasExactTwin(finder, finder.GetRoot() + strExact))
            strClaimer = strExact;
        if (strClaimer.IsEmpty()) {
            m_claims[strTitle.Str()] = strName;
            return CString();
        }
        return strTitle + u".vtt is made from " + strClaimer;
    }

  private:
    std::unordered_map<std::u16string, CString> m_claims;
};

// A folder entry: walked unless the walk has already been there or may not go through a link.
void WalkSubfolder(CWalk& walk, const CString& strSub, bool bNamed) {
    // A link that the caller named is followed: only links met on the way are not entered.
    if (!walk.options.bEnterFolderLinks && !bNamed && IsLink(strSub)) {
        if (walk.pObserver)
            walk.pObserver->OnLinkSkipped(strSub);
        return;
    }
    CFolderId id;
    if (GetFolderId(strSub, id)) {
        if (walk.IsOnPath(id)) {
            if (walk.pObserver)
                walk.pObserver->OnCycleSkipped(strSub);
            return;
        }
        if (walk.walked.count(id)) {
            if (walk.pObserver)
                walk.pObserver->OnFolderRepeated(strSub);
            return;
        }
    }
    WalkFolder(walk, strSub, CString());
}

void ListAndConvert(CWalk& walk, const CString& strFolder, const CString& strFileName) {
    // "*.*" matches every name, names without a dot included; a plain name matches that one entry.
    CString strPattern = strFolder + kPathSeparator + (strFileName.IsEmpty() ? CString(u"*.*") : strFileName);
    if (walk.pObserver)
        walk.pObserver->OnFolder(strFolder);

    CFileFind finder;
    if (!finder.FindFile(strPattern)) {
        if (finder.GetLastError() != 0)
            ReportFailure(walk.pObserver, u"list", strFileName.IsEmpty() ? strFolder : strPattern,
                          finder.GetLastError());
        return;
    }

    CTitleClaims claims;
    BOOL bMore = TRUE;
    while (bMore) {
        bMore = finder.FindNextFile();
        if (finder.IsDots())
            continue;

        if (finder.MatchesMask(kAttributeDirectory)) {
            WalkSubfolder(walk, finder.GetFilePath(), !strFileName.IsEmpty());
            continue;
        }

        // In a walk each ".txt" file is converted once, as itself. A named entry of another type
        // (a video chosen in the dialog, say) leads to the ".txt" file of its title.
        CString strRoot = finder.GetRoot();
        CString strTitle = finder.GetFileTitle();
        CString strInput;
        if (finder.GetFileName().EndsWithNoCase(u".txt")) {
            strInput = finder.GetFilePath();
            if (strFileName.IsEmpty()) {
                CString strWhy = claims.Claim(finder);
                if (!strWhy.IsEmpty()) {
                    if (walk.pObserver)
                        walk.pObserver->OnPassedOver(strInput, strWhy);
                    continue;
                }
            }
        } else if (!strFileName.IsEmpty()) {
            strInput = TxtOfTitle(strRoot, strTitle);
        } else {
            continue;
        }
        ConvertFile(strInput, strRoot + strTitle + u".vtt", walk.pObserver);
    }
}

void WalkFolder(CWalk& walk, const CString& strFolder, const CString& strFileName) {
    CFolderId id;
    bool bKnown = GetFolderId(strFolder, id);
    if (bKnown) {
        walk.path.push_back(id);
        walk.walked.insert(id);
    }
    try {
        ListAndConvert(walk, strFolder, strFileName);
    } catch (const std::bad_alloc&) {
        // A listing too long to hold. Each file catches its own failures, so this is the folder's.
        if (walk.pObserver)
            walk.pObserver->OnFailure(u"list", strFolder, u"out of memory");
    }
    if (bKnown)
        walk.path.pop_back();
}

// The cue that is being written, gathered a line at a time and handed to the writer. A cue is complete
// only when the next cue line or the end of the input shows that no further text line belongs to it,
// so its closing empty line is written then.
class CCueStream {
  public:
    CCueStream(CVttWriter& writer, std::u16string& buffer) : m_writer(writer), m_out(buffer) {}

    // A cue line: its timing line. Its text follows through AddText.
    void AddCue(std::u16string_view timing) {
        Close();
        m_out += timing;
        m_bOpen = true;
        m_bHasText = false;
        m_bLineStarted = false;
    }

    // A continuation line begins; false when there is no cue yet to take its text.
    bool StartTextLine() {
        m_bLineStarted = false;
        return m_bOpen;
    }

    // More text of the current line. A line of the cue's text goes on a line of its own; where the
    // cue line had no text, the first line of text takes its place.
    void AddText(std::u16string_view text) {
        if (text.empty())
            return;
        if (!m_bLineStarted)
            m_out += u'\n';
        m_bLineStarted = true;
        m_bHasText = true;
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

    void Close() {
        if (!m_bOpen)
            return;
        m_out += m_bHasText ? u"\n\n" : u"\n\n\n";
        m_bOpen = false;
    }

  private:
    static constexpr size_t kFlushUnits = 64 * 1024;

    CVttWriter& m_writer;
    std::u16string& m_out;
    CCueTextEscaper m_escaper;
    bool m_bOpen = false;
    bool m_bHasText = false;
    bool m_bLineStarted = false;
};

// Converts one file after another with the same buffers: after the first few lines nothing is
// allocated per line, and after the first file nothing per file but what the files themselves need.
class CFileConverter {
  public:
    bool Convert(const CString& strInput, const CString& strOutput, CConvertObserver* pObserver);
    // After a conversion was cut short by an exception: the input closed, the unfinished output removed.
    void Abandon() {
        m_reader.Close();
        m_writer.Discard();
    }

  private:
    void TranslateLine(bool bLineEnds, CCueStream& cues, CFileReport& report);
    void AddCue(std::u16string_view text, bool bLineEnds, CCueStream& cues, CFileReport& report);
    void TranslateSpacesSoFar(bool bLineEnds, CCueStream& cues, CFileReport& report);
    void PassRestOfLine(bool bLineEnds, CCueStream* pCues);
    void ContinueCue(std::u16string_view text, bool bLineEnds, CCueStream& cues, CFileReport& report);

    void CheckCue(CFileReport& report);
    void WarnForeignBytes(CFileReport& report);

    CSubtitleReader m_reader;
    CVttWriter m_writer;
    CConvertObserver* m_pObserver = nullptr;
    CConvertSettings m_settings;
    CCueChecker m_checker{CFrameRate()};
    CCueTimes m_times;
    std::vector<CString> m_problems;
    uint64_t m_nLine = 0;     // the number of the line being translated, from 1
    std::u16string m_part;    // the part of a line just read
    std::u16string m_scratch; // that part with its carriage returns deleted, where it held any
    std::u16string m_timing;
    std::u16string m_held; // the start of a long line of spaces, until the rest shows what it is
    std::u16string m_out;
};

bool CFileConverter::Convert(const CString& strInput, const CString& strOutput, CConvertObserver* pObserver) {
    m_pObserver = pObserver;
    m_settings = pObserver ? pObserver->Settings() : CConvertSettings();
    m_checker = CCueChecker(m_settings.rate);
    m_nLine = 0;
    if (!m_reader.SetCodePage(m_settings.pCodePage)) {
        if (pObserver)
            pObserver->OnFailure(u"read", strInput,
                                 AsciiToCString(m_settings.pCodePage->pszName) +
                                     u" cannot be decoded on this system");
        return false;
    }
    if (!m_reader.Open(strInput)) {
        ReportFailure(pObserver, m_reader.Failed() ? u"read" : u"open", strInput, m_reader.LastError());
        return false;
    }
    if (!m_writer.Create(strOutput, m_settings.bDryRun)) {
        m_reader.Close();
        ReportFailure(pObserver, u"create", strOutput, m_writer.LastError());
        return false;
    }

    CFileReport report;
    report.strInput = strInput;
    report.strOutput = strOutput;
    m_out.clear();
    CCueStream cues(m_writer, m_out);
    bool bLineEnds = true;
    while (m_reader.ReadPart(m_part, bLineEnds)) {
        m_nLine++;
        TranslateLine(bLineEnds, cues, report);
        cues.EndLine();
        if (m_reader.LineHadForeignBytes())
            WarnForeignBytes(report);
    }
    m_reader.Close();
    if (m_reader.Failed()) {
        m_writer.Discard();
        ReportFailure(pObserver, u"read", strInput, m_reader.LastError());
        return false;
    }
    cues.Close();
    cues.EndLine();
    if (!m_writer.Commit()) {
        ReportFailure(pObserver, u"write", strOutput, m_writer.LastError());
        return false;
    }
    if (pObserver)
        pObserver->OnConverted(report);
    return true;
}

// One line, whose first part is in m_part.
void CFileConverter::TranslateLine(bool bLineEnds, CCueStream& cues, CFileReport& report) {
    std::u16string_view line = CleanLine(m_part, m_scratch);
    std::u16string_view text;
    m_timing.clear();
    switch (TranslateCueLine(line, !bLineEnds, m_settings.rate, m_timing, text, m_times)) {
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
    report.nCues++;
    CheckCue(report);
    cues.AddCue(m_timing);
    cues.AddText(text);
    PassRestOfLine(bLineEnds, &cues);
}

// The line just read held bytes that are not characters of the chosen code page: they were read as
// U+FFFD, so the list is likely in another code page.
void CFileConverter::WarnForeignBytes(CFileReport& report) {
    if (!m_pObserver)
        return;
    report.nWarnings++;
    m_pObserver->OnWarning(report.strInput, m_nLine,
                           u"bytes that are not " + AsciiToCString(m_settings.pCodePage->pszName));
}

// Tells the observer what a WebVTT reader will mind in the timing of the cue in m_times.
void CFileConverter::CheckCue(CFileReport& report) {
    if (!m_pObserver)
        return;
    m_checker.Check(m_times, m_problems);
    for (const CString& strProblem : m_problems) {
        report.nWarnings++;
        m_pObserver->OnWarning(report.strInput, m_nLine, strProblem);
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
        CueLineKind kind = TranslateCueLine(rest, !bLineEnds, m_settings.rate, m_timing, text, m_times);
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

} // namespace

bool ConvertFile(const CString& strInput, const CString& strOutput, CConvertObserver* pObserver) {
    // One converter per thread, kept for the life of the thread, so its buffers serve every file.
    thread_local CFileConverter converter;
    // Whatever goes wrong while one file converts is that file's failure: its temporary file is
    // removed, and a walk goes on with its next entry.
    try {
        return converter.Convert(strInput, strOutput, pObserver);
    } catch (const std::bad_alloc&) {
        converter.Abandon();
        if (pObserver)
            pObserver->OnFailure(u"convert", strInput, u"out of memory");
    } catch (const std::exception& e) {
        converter.Abandon();
        if (pObserver)
            pObserver->OnFailure(u"convert", strInput, AsciiToCString(e.what()));
    }
    return false;
}

void ConvertFolder(CString strFolder, CString strFileName, CConvertObserver* pObserver,
                   const CWalkOptions& options) {
    CWalk walk;
    walk.pObserver = pObserver;
    walk.options = options;
    WalkFolder(walk, strFolder, strFileName);
}
