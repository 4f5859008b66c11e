#include "app/dir_dialog.h"

#include "platform/paths.h"

#include <algorithm>
#include <vector>

namespace {

// Everything the shell hands out during one ShowBrowser is given back before it returns, on every
// path. These guards are declared in the order of obtaining, so item lists go before the allocator
// that frees them.

class CMallocGuard {
  public:
    explicit CMallocGuard(ui::CUserInterface& rUi) : m_rUi(rUi) {}
    ~CMallocGuard() {
        if (m_pMalloc)
            m_rUi.ReleaseMalloc(m_pMalloc);
    }
    CMallocGuard(const CMallocGuard&) = delete;
    CMallocGuard& operator=(const CMallocGuard&) = delete;

    ui::Malloc* Out() { return &m_pMalloc; }
    ui::Malloc Get() const { return m_pMalloc; }

  private:
    ui::CUserInterface& m_rUi;
    ui::Malloc m_pMalloc = nullptr;
};

class CFolderGuard {
  public:
    explicit CFolderGuard(ui::CUserInterface& rUi) : m_rUi(rUi) {}
    ~CFolderGuard() {
        if (m_pFolder)
            m_rUi.ReleaseFolder(m_pFolder);
    }
    CFolderGuard(const CFolderGuard&) = delete;
    CFolderGuard& operator=(const CFolderGuard&) = delete;

    ui::Folder* Out() { return &m_pFolder; }
    ui::Folder Get() const { return m_pFolder; }

  private:
    ui::CUserInterface& m_rUi;
    ui::Folder m_pFolder = nullptr;
};

class CItemListGuard {
  public:
    CItemListGuard(ui::CUserInterface& rUi, const CMallocGuard& allocator)
        : m_rUi(rUi), m_allocator(allocator) {}
    ~CItemListGuard() {
        if (m_pidl)
            m_rUi.FreeItemList(m_allocator.Get(), m_pidl);
    }
    CItemListGuard(const CItemListGuard&) = delete;
    CItemListGuard& operator=(const CItemListGuard&) = delete;

    ui::ItemList* Out() { return &m_pidl; }
    ui::ItemList Get() const { return m_pidl; }
    void Reset(ui::ItemList pidl) { m_pidl = pidl; }

  private:
    ui::CUserInterface& m_rUi;
    const CMallocGuard& m_allocator;
    ui::ItemList m_pidl = nullptr;
};

// The placement works in the window system's signed 32-bit numbers. Differences and sums are taken in
// 64 bits so that no overflow is undefined; a halving truncates toward zero.
int ToInt(int64_t n) {
    return static_cast<int>(n);
}

} // namespace

void CDirDialog::CleanStartFolder() {
    if (m_strStartFolder.IsEmpty())
        return;
    // Trailing blanks first, then at most one separator.
    m_strStartFolder.TrimRight();
    int nLength = m_strStartFolder.GetLength();
    if (nLength == 0)
        return;
    CString strLast = m_strStartFolder.Right(1);
    if (strLast.Compare(u"\\") == 0 || strLast.Compare(u"/") == 0)
        m_strStartFolder = m_strStartFolder.Left(nLength - 1);
}

BOOL CDirDialog::ShowBrowser() {
    CleanStartFolder();

    ui::CUserInterface& rUi = ui::Ui();
    CMallocGuard allocator(rUi);
    // Only exactly 0 counts as success here; an allocator handed out anyway is still given back.
    if (rUi.GetMalloc(allocator.Out()) != 0)
        return FALSE;

    ui::BrowseInfo bi;
    CFolderGuard desktop(rUi);
    CItemListGuard root(rUi, allocator);
    if (!m_strRootFolder.IsEmpty()) {
        // Without the desktop folder the root cannot be parsed: browse the whole namespace instead.
        if (rUi.GetDesktopFolder(desktop.Out()) >= 0 && desktop.Get()) {
            // The parse buffer holds kMaxPathChars units with the terminator. A longer root would be
            // cut to some other folder, so it fails like a root that does not parse.
            if (m_strRootFolder.GetLength() >= kMaxPathChars)
                return FALSE;
            std::vector<char16_t> path(static_cast<size_t>(kMaxPathChars), u'\0');
            std::copy(m_strRootFolder.Data(), m_strRootFolder.Data() + m_strRootFolder.Size(), path.begin());
            if (rUi.ParseDisplayName(desktop.Get(), path.data(), root.Out()) < 0)
                return FALSE;
            bi.pidlRoot = root.Get();
        }
    }

    bi.hwndOwner = nullptr;
    bi.pszDisplayName = m_strSelectedPath.GetBuffer(kMaxPathChars);
    bi.lpszTitle = m_strPrompt.IsEmpty() ? u"Open" : m_strPrompt.c_str();
    bi.ulFlags = ui::kBifReturnOnlyFsDirs | ui::kBifReturnFsAncestors;
    if (m_bShowStatus)
        bi.ulFlags |= ui::kBifStatusText;
    bi.lpfn = BrowseCallbackProc;
    bi.lParam = reinterpret_cast<intptr_t>(this);

    CItemListGuard chosen(rUi, allocator);
    chosen.Reset(rUi.BrowseForFolder(&bi));
    // The browser wrote the chosen item's display name into the buffer (or nothing, when cancelled).
    m_strSelectedPath.ReleaseBuffer();
    if (!chosen.Get())
        return FALSE;
    m_nImageIndex = bi.iImage;

    BOOL bHasPath = rUi.GetPathFromIDList(chosen.Get(), m_strSelectedPath.GetBuffer(kMaxPathChars));
    m_strSelectedPath.ReleaseBuffer();
    return bHasPath ? TRUE : FALSE;
}

BOOL CDirDialog::OnSelectionChanged(const char16_t* /*pszPath*/, CString& /*strStatusText*/) {
    return TRUE;
}

int CDirDialog::BrowseCallbackProc(ui::Window hwnd, unsigned uMsg, intptr_t lParam, intptr_t lpData) {
    CDirDialog* pDlg = reinterpret_cast<CDirDialog*>(lpData);
    if (!pDlg)
        return 0;
    if (uMsg == ui::kBffmInitialized)
        pDlg->OnBrowserInitialized(hwnd);
    else if (uMsg == ui::kBffmSelChanged)
        pDlg->OnBrowserSelectionChanged(hwnd, reinterpret_cast<ui::ItemList>(lParam));
    return 0;
}

void CDirDialog::OnBrowserInitialized(ui::Window hwnd) {
    ui::CUserInterface& rUi = ui::Ui();
    if (!m_strStartFolder.IsEmpty())
        rUi.SendWindowMessage(hwnd, ui::kBffmSetSelectionW, TRUE,
                              reinterpret_cast<intptr_t>(m_strStartFolder.c_str()));
    if (!m_strCaption.IsEmpty())
        rUi.SetWindowCaption(hwnd, m_strCaption.c_str());

    // A client rectangle that cannot be read counts as 0 x 0, whatever the failed call left in it.
    ui::Rect rc;
    if (!rUi.GetClientRect(hwnd, &rc))
        rc = ui::Rect{};
    int w = ToInt(static_cast<int64_t>(rc.right) - rc.left);
    int h = ToInt(static_cast<int64_t>(rc.bottom) - rc.top);
    int sw = rUi.GetSystemMetrics(ui::kSmCxScreen);
    int sh = rUi.GetSystemMetrics(ui::kSmCyScreen);
    // Centres a rectangle of the client's size, not of the new outer size.
    int x = ToInt((static_cast<int64_t>(sw) - w) / 2);
    int y = ToInt((static_cast<int64_t>(sh) - h) / 2);
    rUi.SetWindowPos(hwnd, ui::kHwndTopmost, x, y, ToInt(static_cast<int64_t>(w) + 25),
                     ToInt(static_cast<int64_t>(h) + 60), ui::kSwpShowWindow);
}

void CDirDialog::OnBrowserSelectionChanged(ui::Window hwnd, ui::ItemList pidl) {
    ui::CUserInterface& rUi = ui::Ui();
    // One unit more than the shell writes, so the text ends even if a backend forgets the terminator.
    std::vector<char16_t> path(static_cast<size_t>(kMaxPathChars) + 1, u'\0');
    // A selection without a file-system path (a virtual folder) gives the hook an empty path.
    if (!rUi.GetPathFromIDList(pidl, path.data()))
        path[0] = u'\0';
    CString strStatusText;
    BOOL bEnableOk = OnSelectionChanged(path.data(), strStatusText);
    if (m_bShowStatus)
        rUi.SendWindowMessage(hwnd, ui::kBffmSetStatusTextW, 0,
                              reinterpret_cast<intptr_t>(strStatusText.c_str()));
    rUi.SendWindowMessage(hwnd, ui::kBffmEnableOk, 0, bEnableOk);
}
