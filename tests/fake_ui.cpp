/*
 * Stands in for the window system and shell in tests: each call is appended to a log as one text
 * line, and handles are fake pointer values whose label, kind, owner and liveness sit in a table.
 * Release calls mark handles dead, and misuse (unknown or wrong-kind handle, second release,
 * releasing a browser-owned list, a window call while no browser is open) is collected as problems
 * rather than stopping the test. BrowseForFolder records the request, then drives the callback
 * through initialization and each scripted selection before choosing or cancelling. Tests read
 * results through LogText, LogSection, Count and Outstanding, while CNoWindowSystem fails any test
 * that reaches it.
 */
#include "tests/fake_ui.h"

#include "platform/paths.h"
#include "tests/test_support.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

namespace testing_support {

namespace {

// Null prints as "null" rather than an address, so logs and problem texts show it plainly.
std::string PointerText(const void* p) {
    if (!p)
        return "null";
    std::ostringstream out;
    out << p;
    return out.str();
}

// Null shows as the unquoted word null, so it stays distinct from an empty string, which prints as
// "".
std::string OptionalText(const char16_t* psz) {
    return psz ? Quoted(psz) : "null";
}

// Writes a path the way the shell does: at most kMaxPathChars units with the terminator.
void WritePath(const CString& strPath, char16_t* pszBuffer) {
    // A path of kMaxPathChars units or more keeps its first kMaxPathChars - 1 units, with the
    // terminator at index kMaxPathChars - 1, so the buffer must hold kMaxPathChars units.
    size_t n = std::min(strPath.Size(), static_cast<size_t>(kMaxPathChars) - 1);
    std::copy(strPath.Data(), strPath.Data() + n, pszBuffer);
    pszBuffer[n] = u'\0';
}

// substr clamps to the line's length, so a line shorter than the prefix simply fails to match; an
// empty prefix matches every line.
bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

} // namespace

std::string Quoted(std::u16string_view s) {
    return "\"" + Utf16ForDisplay(s) + "\"";
}

// Lines are joined by newlines with none at the end, matching the multi-line literals the tests
// compare against.
std::string CFakeUi::LogText() const {
    std::string text;
    for (const std::string& line : m_log) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

// The first line starting with from opens the section and is included; it ends before the next
// line starting with to, or at the log's end when to is empty. The to test runs only once inside,
// so to may be a prefix of from: ("browser: initialized", "browser:") keeps the opening line and
// stops at the following "browser:" line. If from never appears, the result is empty.
std::string CFakeUi::LogSection(std::string_view from, std::string_view to) const {
    std::string text;
    bool bInside = false;
    for (const std::string& line : m_log) {
        if (!bInside && StartsWith(line, from))
            bInside = true;
        else if (bInside && !to.empty() && StartsWith(line, to))
            break;
        if (!bInside)
            continue;
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

// Prefix match, so "SendWindowMessage 1127" counts every such message whatever its parameters.
int CFakeUi::Count(std::string_view prefix) const {
    return static_cast<int>(std::count_if(m_log.begin(), m_log.end(),
                                          [&](const std::string& line) { return StartsWith(line, prefix); }));
}

// Lists, by label and separated by spaces, only handles the program must release and has not;
// browser-owned selections never appear.
std::string CFakeUi::Outstanding() const {
    std::string text;
    for (const auto& [key, handle] : m_handles) {
        if (!handle.bProgramOwns || !handle.bLive)
            continue;
        if (!text.empty())
            text += ' ';
        text += handle.strLabel;
    }
    return text;
}

// The address of a function-local static gives one fixed, non-null window value shared by every
// fake, distinct from null.
ui::Window CFakeUi::BrowserWindow() {
    static int s_nWindow = 0;
    return &s_nWindow;
}

// Keys advance by 0x10 from m_nNextHandle, so no two handles of one fake share a value. Labels
// count per prefix from 1, so the first allocator is "malloc1" and the first parsed root "root1".
// The returned pointer is only a key and is never dereferenced.
void* CFakeUi::NewHandle(Kind kind, std::string strLabelPrefix, bool bProgramOwns,
                         std::optional<CString> path) {
    uintptr_t key = m_nNextHandle;
    m_nNextHandle += 0x10;
    CHandle handle;
    handle.strLabel = strLabelPrefix + std::to_string(++m_labelCounts[strLabelPrefix]);
    handle.kind = kind;
    handle.bProgramOwns = bProgramOwns;
    handle.path = std::move(path);
    m_handles[key] = std::move(handle);
    return reinterpret_cast<void*>(key);
}

// Records a problem and returns null for a pointer not in the table, of another kind, or already
// given back; callers carry on, so one misuse does not stop the test.
CFakeUi::CHandle* CFakeUi::Find(void* p, Kind kind, const char* pszCall) {
    auto it = m_handles.find(reinterpret_cast<uintptr_t>(p));
    if (it == m_handles.end() || it->second.kind != kind) {
        m_problems.push_back(std::string(pszCall) + ": unknown handle " + PointerText(p));
        return nullptr;
    }
    if (!it->second.bLive) {
        m_problems.push_back(std::string(pszCall) + ": " + it->second.strLabel + " was already given back");
        return nullptr;
    }
    return &it->second;
}

// Unknown pointers show as their address or null, so a stray value still gives a readable log
// line.
std::string CFakeUi::Label(void* p) const {
    auto it = m_handles.find(reinterpret_cast<uintptr_t>(p));
    return it == m_handles.end() ? PointerText(p) : it->second.strLabel;
}

// The release is logged before any check, so a faulty one still appears in the log. Even a
// browser-owned handle is marked dead once its problem is recorded, and a second release of any
// handle is caught by Find.
void CFakeUi::GiveBack(void* p, Kind kind, const char* pszCall) {
    m_log.push_back(std::string(pszCall) + " " + Label(p));
    CHandle* pHandle = Find(p, kind, pszCall);
    if (!pHandle)
        return;
    if (!pHandle->bProgramOwns)
        m_problems.push_back(std::string(pszCall) + ": " + pHandle->strLabel + " belongs to the browser");
    pHandle->bLive = false;
}

// Window calls count only while the browser is open, which is during BrowseForFolder's callbacks,
// and only with BrowserWindow.
void CFakeUi::CheckWindow(ui::Window hwnd, const char* pszCall) {
    if (!m_bBrowserOpen)
        m_problems.push_back(std::string(pszCall) + ": no browser window is open");
    else if (hwnd != BrowserWindow())
        m_problems.push_back(std::string(pszCall) + ": not the browser window: " + PointerText(hwnd));
}

// Logs every setting on one line, passes the optional hook the zero-based number of this dialog,
// then serves scripted answers in order. With none left it cancels, and a cancel leaves the folder
// and name untouched.
int CFakeUi::RunOpenFileDialog(const ui::OpenFileSettings& settings, CString& strFolder, CString& strName) {
    std::ostringstream line;
    line << "RunOpenFileDialog open=" << settings.bOpenFileDialog
         << " ext=" << OptionalText(settings.pszDefaultExt) << " name=" << OptionalText(settings.pszFileName)
         << " flags=" << settings.dwFlags << " filter=" << Quoted(settings.strFilter)
         << " parent=" << PointerText(settings.hParent) << " size=" << settings.dwSize
         << " vista=" << settings.bVistaStyle;
    m_log.push_back(line.str());

    if (m_onOpenFileDialog)
        m_onOpenFileDialog(m_nOpenFileDialogs);
    m_nOpenFileDialogs++;

    if (m_openFileAnswers.empty())
        return kIdCancel;
    COpenFileAnswer answer = m_openFileAnswers.front();
    m_openFileAnswers.pop_front();
    if (answer.nResult != kIdCancel) {
        strFolder = answer.strFolder;
        strName = answer.strName;
    }
    return answer.nResult;
}

// Any non-negative result hands out an allocator, so a code of 1 still yields one the program must
// release; a negative result yields null.
long CFakeUi::GetMalloc(ui::Malloc* ppMalloc) {
    m_log.push_back("GetMalloc -> " + std::to_string(m_nGetMallocResult));
    *ppMalloc = m_nGetMallocResult >= 0 ? NewHandle(Kind::Allocator, "malloc", true) : nullptr;
    return m_nGetMallocResult;
}

void CFakeUi::FreeItemList(ui::Malloc pMalloc, ui::ItemList pidl) {
    // The allocator that frees the list must still be alive.
    Find(pMalloc, Kind::Allocator, "FreeItemList");
    // The list goes back even if the allocator check failed, so Outstanding does not report it a
    // second time.
    GiveBack(pidl, Kind::ItemList, "FreeItemList");
}

void CFakeUi::ReleaseMalloc(ui::Malloc pMalloc) {
    GiveBack(pMalloc, Kind::Allocator, "ReleaseMalloc");
}

// Same rule as GetMalloc: a non-negative result hands out a program-owned desktop folder, a
// negative one gives null.
long CFakeUi::GetDesktopFolder(ui::Folder* ppFolder) {
    m_log.push_back("GetDesktopFolder -> " + std::to_string(m_nGetDesktopFolderResult));
    *ppFolder = m_nGetDesktopFolderResult >= 0 ? NewHandle(Kind::Folder, "desktop", true) : nullptr;
    return m_nGetDesktopFolderResult;
}

// A successful parse gives a program-owned "root" item list that remembers the parsed path, so the
// browse request and GetPathFromIDList can report it.
long CFakeUi::ParseDisplayName(ui::Folder pFolder, char16_t* pszPath, ui::ItemList* ppidl) {
    CString strPath(pszPath);
    m_log.push_back("ParseDisplayName " + Quoted(strPath) + " -> " +
                    std::to_string(m_nParseDisplayNameResult));
    Find(pFolder, Kind::Folder, "ParseDisplayName");
    *ppidl = m_nParseDisplayNameResult >= 0 ? NewHandle(Kind::ItemList, "root", true, strPath) : nullptr;
    return m_nParseDisplayNameResult;
}

void CFakeUi::ReleaseFolder(ui::Folder pFolder) {
    GiveBack(pFolder, Kind::Folder, "ReleaseFolder");
}

// The request is stored before any callback runs, and the browser counts as open only while the
// callback handles initialization and the scripted selections. A cancel then returns null; a
// confirm returns a new program-owned "chosen" list holding m_chosenPath.
ui::ItemList CFakeUi::BrowseForFolder(ui::BrowseInfo* pbi) {
    m_log.push_back("BrowseForFolder");
    CBrowseRequest request;
    request.hwndOwner = pbi->hwndOwner;
    request.strRoot = pbi->pidlRoot ? Label(pbi->pidlRoot) : "";
    if (pbi->pidlRoot)
        Find(pbi->pidlRoot, Kind::ItemList, "BrowseForFolder");
    request.strTitle = pbi->lpszTitle;
    request.ulFlags = pbi->ulFlags;
    request.lpfn = pbi->lpfn;
    request.lParam = pbi->lParam;
    request.bHasDisplayBuffer = pbi->pszDisplayName != nullptr;
    m_browseRequests.push_back(request);

    // Each notification hands the callback BrowserWindow and the caller's own lParam; any non-zero
    // answer is recorded as a problem, and a null callback gets no notifications.
    auto Notify = [&](unsigned uMsg, intptr_t lParam) {
        if (!pbi->lpfn)
            return;
        int nResult = pbi->lpfn(BrowserWindow(), uMsg, lParam, pbi->lParam);
        if (nResult != 0)
            m_problems.push_back("the browse callback answered " + std::to_string(nResult));
    };

    m_bBrowserOpen = true;
    m_log.push_back("browser: initialized");
    Notify(ui::kBffmInitialized, 0);
    // Runs after initialization while the browser still counts as open, so a test can make further
    // window calls at that point.
    if (m_onBrowserOpen)
        m_onBrowserOpen();
    for (const std::optional<CString>& selection : m_selections) {
        // The browser keeps its own item lists: the program must not free these.
        void* pidl = NewHandle(Kind::ItemList, "selection", false, selection);
        m_log.push_back("browser: selection changed to " + Label(pidl));
        Notify(ui::kBffmSelChanged, reinterpret_cast<intptr_t>(pidl));
    }
    m_bBrowserOpen = false;

    if (!m_bBrowseConfirms) {
        m_log.push_back("browser: cancelled");
        return nullptr;
    }
    void* pidlChosen = NewHandle(Kind::ItemList, "chosen", true, m_chosenPath);
    m_log.push_back("browser: chose " + Label(pidlChosen));
    // The display name goes through WritePath, so it is cut to the buffer just like a path.
    if (pbi->pszDisplayName)
        WritePath(m_strChosenDisplayName, pbi->pszDisplayName);
    pbi->iImage = m_nChosenImage;
    return pidlChosen;
}

// Unknown, dead or path-less lists all answer FALSE with an empty string written, so callers
// always get a terminated buffer.
BOOL CFakeUi::GetPathFromIDList(ui::ItemList pidl, char16_t* pszPath) {
    CHandle* pHandle = Find(pidl, Kind::ItemList, "GetPathFromIDList");
    BOOL bHasPath = pHandle && pHandle->path;
    m_log.push_back("GetPathFromIDList " + Label(pidl) + " -> " + std::to_string(bHasPath));
    if (bHasPath)
        WritePath(*pHandle->path, pszPath);
    else
        pszPath[0] = u'\0';
    return bHasPath;
}

intptr_t CFakeUi::SendWindowMessage(ui::Window hwnd, unsigned uMsg, uintptr_t wParam, intptr_t lParam) {
    CheckWindow(hwnd, "SendWindowMessage");
    std::string line = "SendWindowMessage " + std::to_string(uMsg) + " " + std::to_string(wParam) + " ";
    // These two carry text in lParam.
    if (uMsg == ui::kBffmSetSelectionW || uMsg == ui::kBffmSetStatusTextW)
        line += OptionalText(reinterpret_cast<const char16_t*>(lParam));
    else
        line += std::to_string(lParam);
    m_log.push_back(line);
    // Answers 0 whatever the message.
    return 0;
}

BOOL CFakeUi::SetWindowCaption(ui::Window hwnd, const char16_t* pszText) {
    CheckWindow(hwnd, "SetWindowCaption");
    m_log.push_back("SetWindowCaption " + OptionalText(pszText));
    return TRUE;
}

BOOL CFakeUi::GetClientRect(ui::Window hwnd, ui::Rect* pRect) {
    CheckWindow(hwnd, "GetClientRect");
    // The logged 1 or 0 lets expected logs show whether the dialog saw a failure.
    m_log.push_back(std::string("GetClientRect -> ") + (m_bClientRectFails ? "0" : "1"));
    if (m_bClientRectFails) {
        // Leave nonsense behind: a failed call promises nothing about the rectangle.
        *pRect = ui::Rect{-7, -7, 5000, 5000};
        return FALSE;
    }
    *pRect = m_clientRect;
    return TRUE;
}

// Only the screen width and height indexes are answered; any other index gives 0.
int CFakeUi::GetSystemMetrics(int nIndex) {
    m_log.push_back("GetSystemMetrics " + std::to_string(nIndex));
    if (nIndex == ui::kSmCxScreen)
        return m_nScreenWidth;
    if (nIndex == ui::kSmCyScreen)
        return m_nScreenHeight;
    return 0;
}

BOOL CFakeUi::SetWindowPos(ui::Window hwnd, ui::Window hwndInsertAfter, int x, int y, int cx, int cy,
                           unsigned uFlags) {
    CheckWindow(hwnd, "SetWindowPos");
    std::ostringstream line;
    // The insert-after window is logged as an integer, so the expected lines compare it as a
    // number.
    line << "SetWindowPos " << reinterpret_cast<intptr_t>(hwndInsertAfter) << " " << x << " " << y << " "
         << cx << " " << cy << " " << uFlags;
    m_log.push_back(line.str());
    return TRUE;
}

} // namespace testing_support

namespace {

// The test programs have no window system of their own: a test that forgot to install a fake fails
// here instead of opening a real dialog.
class CNoWindowSystem : public ui::CUserInterface {
  public:
    // Each override records a non-fatal failure and returns a failure value, nulling out-pointers
    // and terminating any path buffer, so the calling code still sees a defined answer.
    int RunOpenFileDialog(const ui::OpenFileSettings&, CString&, CString&) override {
        Fail("RunOpenFileDialog");
        return kIdCancel;
    }
    long GetMalloc(ui::Malloc* ppMalloc) override {
        Fail("GetMalloc");
        *ppMalloc = nullptr;
        return -1;
    }
    void FreeItemList(ui::Malloc, ui::ItemList) override { Fail("FreeItemList"); }
    void ReleaseMalloc(ui::Malloc) override { Fail("ReleaseMalloc"); }
    long GetDesktopFolder(ui::Folder* ppFolder) override {
        Fail("GetDesktopFolder");
        *ppFolder = nullptr;
        return -1;
    }
    long ParseDisplayName(ui::Folder, char16_t*, ui::ItemList* ppidl) override {
        Fail("ParseDisplayName");
        *ppidl = nullptr;
        return -1;
    }
    void ReleaseFolder(ui::Folder) override { Fail("ReleaseFolder"); }
    ui::ItemList BrowseForFolder(ui::BrowseInfo*) override {
        Fail("BrowseForFolder");
        return nullptr;
    }
    BOOL GetPathFromIDList(ui::ItemList, char16_t* pszPath) override {
        Fail("GetPathFromIDList");
        pszPath[0] = u'\0';
        return FALSE;
    }
    intptr_t SendWindowMessage(ui::Window, unsigned, uintptr_t, intptr_t) override {
        Fail("SendWindowMessage");
        return 0;
    }
    BOOL SetWindowCaption(ui::Window, const char16_t*) override {
        Fail("SetWindowCaption");
        return FALSE;
    }
    BOOL GetClientRect(ui::Window, ui::Rect*) override {
        Fail("GetClientRect");
        return FALSE;
    }
    int GetSystemMetrics(int) override {
        Fail("GetSystemMetrics");
        return 0;
    }
    BOOL SetWindowPos(ui::Window, ui::Window, int, int, int, int, unsigned) override {
        Fail("SetWindowPos");
        return FALSE;
    }

  private:
    // ADD_FAILURE marks the current test failed but lets it run on.
    static void Fail(const char* pszCall) {
        ADD_FAILURE() << pszCall << " reached the window system: no fake installed";
    }
};

} // namespace

// Built on first use and shared by every caller; each call on it fails the current test.
ui::CUserInterface& ui::PlatformUi() {
    static CNoWindowSystem s_none;
    return s_none;
}
