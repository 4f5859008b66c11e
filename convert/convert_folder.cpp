#include "convert/convert_folder.h"

#include "convert/cue_line.h"
#include "convert/text_reader.h"
#include "convert/vtt_writer.h"
#include "platform/file_find.h"
#include "platform/paths.h"

#include <algorithm>
#include <vector>

namespace {

void ReportFailure(CConvertObserver* pObserver, const char16_t* pszVerb, const CString& strPath,
                   unsigned long nError) {
    if (pObserver)
        pObserver->OnFailure(pszVerb, strPath, DescribeSystemError(nError));
}

// One walk: the folders on the current path, so that a link back up the tree is not followed again.
struct CWalk {
    CConvertObserver* pObserver = nullptr;
    std::vector<CFolderId> path;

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

void WalkFolder(CWalk& walk, const CString& strFolder, const CString& strFileName) {
    CFolderId id;
    bool bKnown = GetFolderId(strFolder, id);
    if (bKnown)
        walk.path.push_back(id);

    // "*.*" matches every name, names without a dot included; a plain name matches that one entry.
    CString strPattern = strFolder + kPathSeparator + (strFileName.IsEmpty() ? CString(u"*.*") : strFileName);
    if (walk.pObserver)
        walk.pObserver->OnFolder(strFolder);

    CFileFind finder;
    if (!finder.FindFile(strPattern)) {
        if (finder.GetLastError() != 0)
            ReportFailure(walk.pObserver, u"list", strFileName.IsEmpty() ? strFolder : strPattern,
                          finder.GetLastError());
        finder.Close();
        if (bKnown)
            walk.path.pop_back();
        return;
    }

    BOOL bMore = TRUE;
    while (bMore) {
        bMore = finder.FindNextFile();
        if (finder.IsDots())
            continue;

        if (finder.MatchesMask(kAttributeDirectory)) {
            CString strSub = finder.GetFilePath();
            CFolderId subId;
            if (GetFolderId(strSub, subId) && walk.IsOnPath(subId)) {
                if (walk.pObserver)
                    walk.pObserver->OnCycleSkipped(strSub);
                continue;
            }
            WalkFolder(walk, strSub, CString());
            continue;
        }

        // In a walk each ".txt" file is converted once, as itself. A named entry of another type
        // (a video chosen in the dialog, say) leads to the ".txt" file of its title.
        CString strRoot = finder.GetRoot();
        CString strTitle = finder.GetFileTitle();
        CString strInput;
        if (finder.GetFileName().EndsWithNoCase(u".txt"))
            strInput = finder.GetFilePath();
        else if (!strFileName.IsEmpty())
            strInput = TxtOfTitle(strRoot, strTitle);
        else
            continue;
        ConvertFile(strInput, strRoot + strTitle + u".vtt", walk.pObserver);
    }
    finder.Close();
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

} // namespace

bool ConvertFile(const CString& strInput, const CString& strOutput, CConvertObserver* pObserver) {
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

void ConvertFolder(CString strFolder, CString strFileName, CConvertObserver* pObserver) {
    CWalk walk;
    walk.pObserver = pObserver;
    WalkFolder(walk, strFolder, strFileName);
}
