#include "convert/convert_folder.h"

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
    if (pObserver)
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

// The cue that is being written. A cue is complete only when the next cue line or the end of the
// input shows that no further text line belongs to it, so its closing empty line is written then.
class CCueStream {
  public:
    explicit CCueStream(CVttWriter& writer) : m_writer(writer) {}

    void AddCue(const CString& strBlock) {
        Close();
        // The block ends with the text line's line feed and the empty line; hold those back.
        std::u16string_view block = strBlock;
        block.remove_suffix(2);
        m_bHasText = block.back() != u'\n';
        if (!m_bHasText)
            block.remove_suffix(1);
        m_writer.Write(block);
        m_bOpen = true;
    }

    // false when there is no cue yet to take the text.
    bool AddText(const CString& strText) {
        if (!m_bOpen)
            return false;
        m_writer.Write(u"\n");
        m_writer.Write(strText);
        m_bHasText = true;
        return true;
    }

    void Close() {
        if (!m_bOpen)
            return;
        m_writer.Write(m_bHasText ? u"\n\n" : u"\n\n\n");
        m_bOpen = false;
    }

  private:
    CVttWriter& m_writer;
    bool m_bOpen = false;
    bool m_bHasText = false;
};

bool ConvertFileUnguarded(const CString& strInput, const CString& strOutput, CConvertObserver* pObserver) {
    CSubtitleReader reader;
    if (!reader.Open(strInput)) {
        ReportFailure(pObserver, reader.Failed() ? u"read" : u"open", strInput, reader.LastError());
        return false;
    }
    CVttWriter writer;
    if (!writer.Create(strOutput)) {
        ReportFailure(pObserver, u"create", strOutput, writer.LastError());
        return false;
    }

    CFileReport report;
    report.strInput = strInput;
    report.strOutput = strOutput;
    CCueStream cues(writer);
    CString strLine;
    while (reader.ReadLine(strLine)) {
        CueLineKind kind;
        CString strBlock = TranslateCueLine(strLine, kind);
        switch (kind) {
        case CueLineKind::Cue:
            cues.AddCue(strBlock);
            report.nCues++;
            break;
        case CueLineKind::Blank:
            break;
        case CueLineKind::Continuation:
            if (!cues.AddText(ContinuationText(strLine)))
                report.nLinesPassedOver++;
            break;
        }
    }
    if (reader.Failed()) {
        writer.Discard();
        ReportFailure(pObserver, u"read", strInput, reader.LastError());
        return false;
    }
    reader.Close();
    cues.Close();
    if (!writer.Commit()) {
        ReportFailure(pObserver, u"write", strOutput, writer.LastError());
        return false;
    }
    if (pObserver)
        pObserver->OnConverted(report);
    return true;
}

} // namespace

bool ConvertFile(const CString& strInput, const CString& strOutput, CConvertObserver* pObserver) {
    // Whatever goes wrong while one file converts is that file's failure: the unwinding removes the
    // writer's temporary file, and a walk goes on with its next entry.
    try {
        return ConvertFileUnguarded(strInput, strOutput, pObserver);
    } catch (const std::bad_alloc&) {
        if (pObserver)
            pObserver->OnFailure(u"convert", strInput, u"out of memory");
    } catch (const std::exception& e) {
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
