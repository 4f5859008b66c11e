// The walk: every list of a folder tree, or one named entry of a folder, converted in place or below
// an output folder.
#include "convert/convert_folder.h"

#include "convert/guarded.h"
#include "convert/title_claims.h"
#include "platform/file_find.h"
#include "platform/folder.h"
#include "platform/output_file.h"
#include "platform/paths.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

struct CFolderIdHash {
    size_t operator()(const CFolderId& id) const {
        return std::hash<uint64_t>()(id.index * 0x9E3779B97F4A7C15ull ^ id.volume);
    }
};

// The ".txt" file of a title in folder. Where names tell letter case apart, "x.TXT" serves when there
// is no "x.txt" (on Windows the first lookup already finds either).
CString TxtOfTitle(const CFolder& folder, const CString& strTitle) {
    CString strName = strTitle + u".txt";
    CFileFind finder;
    if (finder.FindIn(folder, strName))
        return strName;
    if (finder.FindIn(folder, CString())) {
        BOOL bMore = TRUE;
        while (bMore) {
            bMore = finder.FindNextFile();
            if (!finder.IsDirectory() && finder.GetFileName().CompareNoCase(strName) == 0)
                return finder.GetFileName();
        }
    }
    // Not there: opening it says so.
    return strName;
}

// Whether a file named exactly strExactName stands beside the listed entry, as another file that the
// walk converts: where links are not followed, a link does not count, as it is not read. On a file
// system that ignores case, "x.txt" beside "x.TXT" is the entry itself.
bool HasExactTwin(const CFolder& folder, const CFileFind& finder, const CString& strExactName,
                  bool bFollowLinks) {
    CFileFind lookup;
    CFolderId exactId, selfId;
    if (!lookup.FindIn(folder, strExactName) || !folder.GetEntryId(strExactName, exactId))
        return false;
    lookup.FindNextFile();
    if (lookup.IsDirectory() || (!bFollowLinks && lookup.IsLink()))
        return false;
    return !(folder.GetEntryId(finder.GetFileName(), selfId) && selfId == exactId);
}

// One folder of the current path: held open while the walk is in it or below it, its listing, and
// how it was reached from the folder above, so that it can be opened again in the same way.
struct CLevel {
    CFolder folder;
    CString strName;         // its name in the folder above; empty for the first
    bool bFollowLink = true; // whether a link in its place was followed, when it was opened
    bool bLost = false;      // opened again, it was another folder: its listing ends
    CFileFind finder;
    CTitleClaims claims;
    bool bMore = false;   // the listing has an entry not yet looked at
    CString strOutFolder; // with an output folder: where its .vtt files go (empty there: the root)
};

// One walk. It goes down and up the tree without recursion, so that a tree of any depth can be
// walked; each folder of the current path is held open (CFolder), and everything in a folder is done
// relative to it. Every folder entered is remembered by its identity, so that a folder reached again
// through another path (a second link to it, or a link back up the tree) is not walked again, and
// each ".txt" is converted once.
class CWalk {
  public:
    CWalk(CConvertObserver* pObserver, const CWalkOptions& options)
        : m_pObserver(pObserver), m_options(options), m_nHeldLimit(std::max<size_t>(HeldFolderLimit(), 2)) {}

    void Run(const CString& strFolder, const CString& strFileName);

  private:
    bool IsOnPath(const CFolderId& id) const {
        return std::any_of(m_levels.begin(), m_levels.end(),
                           [&](const std::unique_ptr<CLevel>& p) { return p->folder.Id() == id; });
    }
    void Enter(std::unique_ptr<CLevel> pLevel, const CString& strPath, const CString& strFileName);
    void Descend(const CString& strName, bool bNamed);
    void HandleEntry(CLevel& level, const CString& strFileName);
    void Leave();
    void KeepWithinLimit(size_t nKeep);
    bool Restore(size_t nLevel);
    void ConvertInto(CLevel& level, const CString& strInput, const CString& strTitle, bool bFollowInput);
    bool OpenOutFolder(const CString& strOutFolder, const CString& strOutput, bool bMake,
                       const CFolder*& pFolder);
    void KeepOutWithinLimit(size_t nKeep);
    void RemoveAbandonedOutputs(const CFolder& folder);
    void RemoveIfAbandoned(const CFolder& folder, const CString& strName);
    bool RestoreOut(unsigned long& nError);

    CConvertObserver* m_pObserver;
    CWalkOptions m_options;
    std::vector<std::unique_ptr<CLevel>> m_levels;
    std::unordered_set<CFolderId, CFolderIdHash> m_walked;
    size_t m_nHeldLimit;
    size_t m_nHeld = 0;
    // With an output folder: its identity once it exists, so that a walk through it passes it by, and
    // the folder the last .vtt went into, held.
    CFolderId m_outputId;
    bool m_bOutputIdKnown = false;
    // The output folder as the walk names it, and the folders from it down to the one the last .vtt
    // went into, with their names: held as the folders of the walk's path are, no more than the limit
    // at once (the walk's path and this each hold up to m_nHeldLimit, half of what the process may).
    CString m_strOutRoot;
    std::vector<std::unique_ptr<CFolder>> m_outChain;
    std::vector<CString> m_outNames;
    size_t m_nOutFirstHeld = 1;
};

// The folder on top of the path is entered: its listing starts (or, for a request that names one
// entry, the lookup of that entry).
void CWalk::Enter(std::unique_ptr<CLevel> pLevel, const CString& strPath, const CString& strFileName) {
    m_walked.insert(pLevel->folder.Id());
    m_levels.push_back(std::move(pLevel));
    m_nHeld++;
    KeepWithinLimit(m_levels.size() - 1);
    CLevel& level = *m_levels.back();
    if (m_pObserver)
        m_pObserver->OnFolder(strPath);
    // A listing too long to hold. Each file catches its own failures, so this is the folder's.
    bool bListed = RunGuarded(
        [&] {
            level.bMore = level.finder.FindIn(level.folder, strFileName) != FALSE;
            return true;
        },
        [&](const CString& strReason) {
            level.finder.Close();
            if (m_pObserver)
                m_pObserver->OnFailure(u"list", strPath, strReason);
        });
    if (!bListed)
        return;
    if (!level.bMore && level.finder.GetLastError() != 0)
        ReportFailure(m_pObserver, u"list",
                      strFileName.IsEmpty() ? strPath : level.folder.PathOf(strFileName),
                      level.finder.GetLastError());
}

// A folder entry of the folder on top: walked unless the walk has already been there or may not go
// through a link. A link that the caller named is followed: only links met on the way are not.
void CWalk::Descend(const CString& strName, bool bNamed) {
    CLevel& parent = *m_levels.back();
    CString strPath = parent.folder.PathOf(strName);
    auto pChild = std::make_unique<CLevel>();
    pChild->strName = strName;
    if (!m_options.strOutputDir.IsEmpty())
        pChild->strOutFolder = parent.strOutFolder + kPathSeparator + strName;
    pChild->bFollowLink = m_options.bEnterFolderLinks || bNamed;
    // Not followed, a link is refused by the open itself, so that a folder swapped for a link after it
    // was listed is not entered either.
    if (!pChild->folder.OpenChild(parent.folder, strName, pChild->bFollowLink)) {
        if (pChild->folder.LastError() == kErrorIsLink) {
            if (m_pObserver)
                m_pObserver->OnLinkSkipped(strPath);
        } else {
            ReportFailure(m_pObserver, u"list", strPath, pChild->folder.LastError());
        }
        return;
    }
    if (IsOnPath(pChild->folder.Id())) {
        if (m_pObserver)
            m_pObserver->OnCycleSkipped(strPath);
        return;
    }
    if (m_walked.count(pChild->folder.Id())) {
        if (m_pObserver)
            m_pObserver->OnFolderRepeated(strPath);
        return;
    }
    // The .vtt files written there are no lists to convert.
    if (m_bOutputIdKnown && pChild->folder.Id() == m_outputId) {
        if (m_pObserver)
            m_pObserver->OnOutputFolderSkipped(strPath);
        return;
    }
    Enter(std::move(pChild), strPath, CString());
}

// One entry of the folder on top. strFileName is the entry the request named, or empty in a walk.
void CWalk::HandleEntry(CLevel& level, const CString& strFileName) {
    const CFileFind& finder = level.finder;
    if (finder.IsDots())
        return;
    const bool bNamed = !strFileName.IsEmpty() && m_levels.size() == 1;
    if (!m_options.bEnterFolderLinks && !bNamed && finder.IsLink()) {
        if (!m_pObserver)
            return;
        if (finder.IsDirectory())
            m_pObserver->OnLinkSkipped(finder.GetFilePath());
        else if (IsSubtitleListName(finder.GetFileName()))
            m_pObserver->OnFileLinkSkipped(finder.GetFilePath());
        return;
    }
    if (finder.MatchesMask(kAttributeDirectory)) {
        Descend(finder.GetFileName(), bNamed);
        return;
    }
    // A link that leads round in a loop is a failure to open, not a file to pass over.
    if (unsigned long nError = finder.GetFollowError()) {
        ReportFailure(m_pObserver, u"open", finder.GetFilePath(), nError);
        return;
    }

    // In a walk each ".txt" file is converted once, as itself. A named entry of another type
    // (a video chosen in the dialog, say) leads to the ".txt" file of its title.
    CString strTitle = finder.GetFileTitle();
    CString strInput;
    if (IsSubtitleListName(finder.GetFileName())) {
        strInput = finder.GetFileName();
        if (!bNamed) {
            CString strWhy = level.claims.Claim(finder.GetFileName(), [&](const CString& strExact) {
                return HasExactTwin(level.folder, finder, strExact, m_options.bEnterFolderLinks);
            });
            if (!strWhy.IsEmpty()) {
                if (m_pObserver)
                    m_pObserver->OnPassedOver(finder.GetFilePath(), strWhy);
                return;
            }
        }
    } else if (bNamed) {
        strInput = TxtOfTitle(level.folder, strTitle);
    } else {
        // With an output folder the tree walked is only read.
        if (m_options.strOutputDir.IsEmpty())
            RemoveIfAbandoned(level.folder, finder.GetFileName());
        return;
    }
    // The entry the caller named is read even if it is a link; any other not, where links are not.
    bool bFollowInput = m_options.bEnterFolderLinks || (bNamed && strInput == strFileName);
    if (!m_options.strOutputDir.IsEmpty()) {
        ConvertInto(level, strInput, strTitle, bFollowInput);
        return;
    }
    // Two requests (x.txt and x.TXT both named) would make one .vtt: the first keeps it.
    if (m_options.pClaims) {
        CString strFirst =
            m_options.pClaims->Claim(level.folder.Id(), strTitle + u".vtt", level.folder.PathOf(strInput));
        if (!strFirst.IsEmpty() && strFirst != level.folder.PathOf(strInput)) {
            if (m_pObserver)
                m_pObserver->OnPassedOver(level.folder.PathOf(strInput),
                                          strTitle + u".vtt is made from " + strFirst);
            return;
        }
    }
    // Where links are not followed, a .vtt that is a link is replaced without a look at what it leads to.
    ConvertFile(level.folder, strInput, level.folder, strTitle + u".vtt", m_pObserver, bFollowInput,
                m_options.bEnterFolderLinks);
}

// Converts a list of the folder on top into the output folder, where its level's .vtt files go.
void CWalk::ConvertInto(CLevel& level, const CString& strInput, const CString& strTitle, bool bFollowInput) {
    CString strOutName = strTitle + u".vtt";
    CString strOutput = level.strOutFolder + kPathSeparator + strOutName;
    if (m_options.pClaims) {
        CString strFirst = m_options.pClaims->Claim(strOutput, level.folder.PathOf(strInput));
        if (!strFirst.IsEmpty()) {
            if (m_pObserver)
                m_pObserver->OnPassedOver(level.folder.PathOf(strInput),
                                          strOutput + u" is made from " + strFirst);
            return;
        }
    }
    // A dry run makes no folder.
    bool bDryRun = m_pObserver && m_pObserver->Settings().bDryRun;
    const CFolder* pOutFolder = nullptr;
    if (!OpenOutFolder(level.strOutFolder, strOutput, !bDryRun, pOutFolder))
        return;
    ConvertHeldFile(level.folder, strInput, level.folder.PathOf(strInput), bFollowInput, pOutFolder,
                    strOutName, strOutput, m_pObserver, m_options.bEnterFolderLinks);
}

// Makes the folder a .vtt goes into (where bMake), and holds it in pFolder. false when it cannot be
// (the observer hears why, as the failure to create the .vtt). Not made, a folder that is not there
// yet is no failure: the .vtt would be a new file, and pFolder is null.
//
// The output folder the user named is opened by its path, following links like any path given; each
// folder below it is made and opened by its name in the one above, held, with the walk's rule for
// links: where links are not followed, a link in the output tree is not written through.
bool CWalk::OpenOutFolder(const CString& strOutFolder, const CString& strOutput, bool bMake,
                          const CFolder*& pFolder) {
    pFolder = nullptr;
    // The names of the folders below the output folder, as the walk formed them.
    std::vector<CString> names;
    const CString& strRoot = m_strOutRoot;
    for (int nStart = strRoot.GetLength() + 1; nStart <= strOutFolder.GetLength();) {
        int nEnd = strOutFolder.Find(kPathSeparator, nStart);
        if (nEnd < 0)
            nEnd = strOutFolder.GetLength();
        names.push_back(strOutFolder.Mid(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    // What is held and still on the way is kept.
    size_t nKeep = 0;
    while (nKeep < m_outChain.size() && nKeep < names.size() + 1 &&
           (nKeep == 0 || m_outNames[nKeep - 1] == names[nKeep - 1]))
        nKeep++;
    // Going up, a folder that was let go is taken again a step at a time from the one below it, where
    // that is still the folder above it.
    for (size_t j = m_outChain.size(); j > nKeep && j >= 2; j--) {
        CFolder& above = *m_outChain[j - 2];
        CFolder& below = *m_outChain[j - 1];
        if (above.IsOpen() || !below.IsOpen() || !above.ReopenAbove(below))
            break;
        below.Release();
        m_nOutFirstHeld = j - 2;
    }
    m_outChain.resize(nKeep);
    m_outNames.resize(nKeep > 0 ? nKeep - 1 : 0);
    m_nOutFirstHeld = std::clamp<size_t>(m_nOutFirstHeld, 1, std::max<size_t>(m_outChain.size(), 1));
    auto fail = [&](const CString& strWhat, const CString& strFolder, unsigned long nError) {
        if (m_pObserver)
            m_pObserver->OnFailure(u"create", strOutput,
                                   strWhat + strFolder + u": " + DescribeSystemError(nError));
        return false;
    };
    // Named as the walk names it, for the messages: the output folder and the first nNames names.
    auto shown = [&](size_t nNames) {
        CString strShown = strRoot;
        for (size_t i = 0; i < nNames; i++) {
            strShown += kPathSeparator;
            strShown += names[i];
        }
        return strShown;
    };
    unsigned long nError = 0;
    // The folder kept last may have been let go: taken again from the nearest one held.
    if (!m_outChain.empty() && !m_outChain.back()->IsOpen() && !RestoreOut(nError))
        return fail(u"cannot open the folder ", shown(m_outChain.size()), nError);
    if (m_outChain.empty()) {
        // A root ("", "C:") is named with its separator, which the names bring.
        CString strFolder = strRoot;
        if (strFolder.IsEmpty() || strFolder[strFolder.Size() - 1] == u':')
            strFolder += kPathSeparator;
        if (bMake && !MakeFolders(strFolder, nError))
            return fail(u"cannot make the folder ", strFolder, nError);
        auto pRoot = std::make_unique<CFolder>();
        if (!pRoot->Open(strFolder)) {
            nError = pRoot->LastError();
            if (!bMake && IsNotFoundError(nError))
                return true;
            return fail(u"cannot open the folder ", strFolder, nError);
        }
        m_outChain.push_back(std::move(pRoot));
        if (bMake)
            RemoveAbandonedOutputs(*m_outChain.back());
        if (!m_bOutputIdKnown)
            m_bOutputIdKnown = GetFolderId(m_options.strOutputDir, m_outputId);
    }
    while (m_outChain.size() < names.size() + 1) {
        const CFolder& parent = *m_outChain.back();
        const CString& strName = names[m_outChain.size() - 1];
        if (bMake && !MakeFolderIn(parent, strName, nError))
            return fail(u"cannot make the folder ", shown(m_outChain.size()), nError);
        auto pChild = std::make_unique<CFolder>();
        if (!pChild->OpenChild(parent, strName, m_options.bEnterFolderLinks)) {
            nError = pChild->LastError();
            if (!bMake && IsNotFoundError(nError))
                return true;
            if (nError == kErrorIsLink) {
                if (m_pObserver)
                    m_pObserver->OnFailure(u"create", strOutput,
                                           u"the folder " + shown(m_outChain.size()) +
                                               u" is a link, and links are not followed");
                return false;
            }
            return fail(u"cannot open the folder ", shown(m_outChain.size()), nError);
        }
        m_outChain.push_back(std::move(pChild));
        m_outNames.push_back(strName);
        KeepOutWithinLimit(m_outChain.size() - 1);
        if (bMake)
            RemoveAbandonedOutputs(*m_outChain.back());
    }
    pFolder = m_outChain.back().get();
    return true;
}

// A temporary file that a conversion cut short left in folder (a process killed while it wrote, or
// in the instant its file took the place of the old .vtt) is removed, where its writer is gone; not in
// a dry run.
void CWalk::RemoveIfAbandoned(const CFolder& folder, const CString& strName) {
    if (!IsTemporaryOutputName(strName) || (m_pObserver && m_pObserver->Settings().bDryRun))
        return;
    if (RemoveAbandonedOutput(folder, strName) && m_pObserver)
        m_pObserver->OnAbandonedOutputRemoved(folder.PathOf(strName));
}

// The same for every file of an output folder that the walk does not list, once a run, as it first
// writes there.
void CWalk::RemoveAbandonedOutputs(const CFolder& folder) {
    CFileFind finder;
    if (!finder.FindIn(folder, CString()))
        return;
    for (BOOL bMore = TRUE; bMore;) {
        bMore = finder.FindNextFile();
        if (!finder.IsDirectory())
            RemoveIfAbandoned(folder, finder.GetFileName());
    }
}

// Lets the output folders nearest the output folder go while more than the limit are held, but never
// the output folder itself (the others are opened again from it) nor those from nKeep on. The folders
// held below it are always the last ones of the chain, from m_nOutFirstHeld on.
void CWalk::KeepOutWithinLimit(size_t nKeep) {
    m_nOutFirstHeld = std::clamp<size_t>(m_nOutFirstHeld, 1, m_outChain.size());
    while (m_outChain.size() - m_nOutFirstHeld > m_nHeldLimit && m_nOutFirstHeld < nKeep)
        m_outChain[m_nOutFirstHeld++]->Release();
}

// Opens the output folders below the output folder again, none of them held, by the names that led
// there (each checked to be the folder it was), letting go of each once the next is open. Where one
// cannot be, the folders from it on are dropped (the next .vtt below them opens them anew), and nError
// says why.
bool CWalk::RestoreOut(unsigned long& nError) {
    for (size_t i = 1; i < m_outChain.size(); i++) {
        if (!m_outChain[i]->Reopen(*m_outChain[i - 1], m_outNames[i - 1], m_options.bEnterFolderLinks)) {
            nError = m_outChain[i]->LastError();
            m_outChain.resize(i);
            m_outNames.resize(i - 1);
            return false;
        }
        if (i > 1)
            m_outChain[i - 1]->Release();
        m_nOutFirstHeld = i;
    }
    return true;
}

// The folder on top is done with. The one above it, if it was let go, is taken again: in one step
// from the folder on top where that is still the one below it, else from the nearest folder held.
void CWalk::Leave() {
    size_t nTop = m_levels.size() - 1;
    if (nTop > 0 && !m_levels[nTop - 1]->folder.IsOpen() && !m_levels[nTop - 1]->bLost) {
        if (m_levels[nTop - 1]->folder.ReopenAbove(m_levels[nTop]->folder))
            m_nHeld++;
        else
            Restore(nTop - 1);
    }
    if (m_levels.back()->folder.IsOpen())
        m_nHeld--;
    m_levels.pop_back();
}

// Lets the folders nearest the start of the path go while more than the limit are held, but never
// the first (the others are opened again from it) nor those from nKeep on.
void CWalk::KeepWithinLimit(size_t nKeep) {
    for (size_t i = 1; m_nHeld > m_nHeldLimit && i < nKeep; i++) {
        if (m_levels[i]->folder.IsOpen()) {
            m_levels[i]->folder.Release();
            m_nHeld--;
        }
    }
}

// Opens the folder at nLevel again, by the names that led there from the nearest folder still held,
// each as it was entered. A folder that is no longer the one walked (moved, or swapped for another)
// is not entered: the listings from there down end, and the walk goes on above them.
bool CWalk::Restore(size_t nLevel) {
    size_t nHeld = nLevel;
    while (nHeld > 0 && !m_levels[nHeld]->folder.IsOpen())
        nHeld--;
    for (size_t i = nHeld + 1; i <= nLevel; i++) {
        CLevel& level = *m_levels[i];
        if (!level.folder.Reopen(m_levels[i - 1]->folder, level.strName, level.bFollowLink)) {
            CString strRoot = level.folder.Root();
            ReportFailure(m_pObserver, u"list", strRoot.Left(strRoot.GetLength() - 1),
                          level.folder.LastError());
            for (size_t j = i; j <= nLevel; j++) {
                m_levels[j]->bLost = true;
                m_levels[j]->bMore = false;
            }
            return false;
        }
        m_nHeld++;
        KeepWithinLimit(i);
    }
    return true;
}

void CWalk::Run(const CString& strFolder, const CString& strFileName) {
    auto pTop = std::make_unique<CLevel>();
    CString& strOut = m_options.strOutputDir;
    if (!strOut.IsEmpty()) {
        // "out/" and "out" are one folder; a root keeps its separator.
        while (strOut.GetLength() > 1 && IsPathSeparator(strOut[strOut.Size() - 1]) &&
               strOut[strOut.Size() - 2] != u':')
            strOut = strOut.Left(strOut.GetLength() - 1);
        m_bOutputIdKnown = GetFolderId(strOut, m_outputId);
        // Names go after a separator of their own: a root's is not doubled.
        pTop->strOutFolder =
            IsPathSeparator(strOut[strOut.Size() - 1]) ? strOut.Left(strOut.GetLength() - 1) : strOut;
        m_strOutRoot = pTop->strOutFolder;
    }
    if (!pTop->folder.Open(strFolder)) {
        if (m_pObserver)
            m_pObserver->OnFolder(strFolder);
        ReportFailure(m_pObserver, u"list",
                      strFileName.IsEmpty() ? strFolder : strFolder + kPathSeparator + strFileName,
                      pTop->folder.LastError());
        return;
    }
    Enter(std::move(pTop), strFolder, strFileName);
    while (!m_levels.empty()) {
        CLevel& level = *m_levels.back();
        if (!level.bMore) {
            Leave();
            continue;
        }
        level.bMore = level.finder.FindNextFile() != FALSE;
        // Each file catches its own failures, so this is the folder's: its listing ends.
        RunGuarded(
            [&] {
                HandleEntry(level, strFileName);
                return true;
            },
            [&](const CString& strReason) {
                CLevel& failed = *m_levels.back();
                failed.bMore = false;
                if (m_pObserver)
                    m_pObserver->OnFailure(
                        u"list", failed.folder.Root().Left(failed.folder.Root().GetLength() - 1), strReason);
            });
    }
}

} // namespace

void ConvertFolder(CString strFolder, CString strFileName, CConvertObserver* pObserver,
                   const CWalkOptions& options) {
    CWalk walk(pObserver, options);
    walk.Run(strFolder, strFileName);
}

CString COutputClaims::Claim(const CFolderId& folder, const CString& strName, const CString& strInput) {
    // Apart from every path: no path holds U+0000.
    std::u16string key(1, u'\0');
    for (char c : std::to_string(folder.volume) + ":" + std::to_string(folder.index) + "/")
        key += static_cast<char16_t>(c);
    return Claim(CString(key + strName.Str()), strInput);
}

CString COutputClaims::Claim(const CString& strOutput, const CString& strInput) {
    std::u16string key = strOutput.Str();
    // Where names ignore letter case, OUT.vtt and out.vtt are one file.
    if (kNamesIgnoreCase)
        for (char16_t& c : key)
            if (c >= u'A' && c <= u'Z')
                c = static_cast<char16_t>(c + (u'a' - u'A'));
    auto [it, bNew] = m_claims.try_emplace(std::move(key), strInput);
    return bNew ? CString() : it->second;
}
