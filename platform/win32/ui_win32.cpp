// The window-system services on Win32: the common open-file dialog (the Vista one, with the classic
// one as a fallback) and the shell's folder browser. The only file that includes the Windows UI headers.
#include "platform/ui.h"

#include "platform/paths.h"

#include <windows.h>

#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cwchar>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 code units");

const wchar_t* W(const char16_t* psz) {
    return reinterpret_cast<const wchar_t*>(psz);
}
wchar_t* W(char16_t* psz) {
    return reinterpret_cast<wchar_t*>(psz);
}
const char16_t* U(const wchar_t* psz) {
    return reinterpret_cast<const char16_t*>(psz);
}

// Holds one COM interface pointer and releases it when it goes out of scope.
template <typename T> class CComRef {
  public:
    CComRef() = default;
    ~CComRef() { Reset(); }
    CComRef(const CComRef&) = delete;
    CComRef& operator=(const CComRef&) = delete;

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For out parameters: releases what is held first.
    T** Out() {
        Reset();
        return &m_p;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    void Reset() {
        if (m_p) {
            m_p->Release();
        }
        m_p = nullptr;
    }

  private:
    T* m_p = nullptr;
};

// A string that the shell allocated with the COM task allocator.
class CTaskString {
  public:
    CTaskString() = default;
    ~CTaskString() { CoTaskMemFree(m_psz); }
    CTaskString(const CTaskString&) = delete;
    CTaskString& operator=(const CTaskString&) = delete;

    PWSTR* Out() {
        CoTaskMemFree(m_psz);
        m_psz = nullptr;
        return &m_psz;
    }
    PCWSTR Get() const { return m_psz; }

  private:
    PWSTR m_psz = nullptr;
};

// COM for the calling thread, apartment-threaded, for the lifetime of the object. A thread that
// already runs COM in another mode keeps it (RPC_E_CHANGED_MODE), and then nothing is undone.
class CComScope {
  public:
    CComScope() {
        HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        m_bInitialized = SUCCEEDED(hr);
    }
    ~CComScope() {
        if (m_bInitialized) {
            CoUninitialize();
        }
    }
    CComScope(const CComScope&) = delete;
    CComScope& operator=(const CComScope&) = delete;

  private:
    bool m_bInitialized = false;
};

struct CFilterEntry {
    std::wstring strName;
    std::wstring strPattern;
};

// "desc|pattern|desc|pattern||" into its pairs. An entry without a pattern ends the list.
std::vector<CFilterEntry> ParseFilter(const CString& strFilter) {
    std::vector<std::wstring> parts;
    std::wstring part;
    for (size_t i = 0; i < strFilter.Size(); i++) {
        char16_t ch = strFilter[i];
        if (ch == u'|') {
            parts.push_back(part);
            part.clear();
        } else {
            part += static_cast<wchar_t>(ch);
        }
    }
    if (!part.empty()) {
        parts.push_back(part);
    }

    std::vector<CFilterEntry> entries;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() || parts[i + 1].empty()) {
            break;
        }
        entries.push_back({parts[i], parts[i + 1]});
    }
    return entries;
}

// A full path into its folder and name. The folder keeps no trailing backslash, except a drive root
// ("C:\"), which the program expects with it.
void SplitFilePath(const wchar_t* pszPath, size_t nNameOffset, CString& strFolder, CString& strName) {
    std::wstring path(pszPath);
    if (nNameOffset > path.size()) {
        nNameOffset = path.size();
    }
    std::wstring folder = path.substr(0, nNameOffset);
    strName = U(path.substr(nNameOffset).c_str());
    while (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.pop_back();
    }
    if (folder.size() == 2 && folder[1] == L':') {
        folder += L'\\';
    }
    strFolder = U(folder.c_str());
}

size_t NameOffset(const wchar_t* pszPath) {
    std::wstring path(pszPath);
    size_t pos = path.find_last_of(L"\\/");
    if (pos == std::wstring::npos) {
        // "C:name" has its folder before the colon
        pos = path.find(L':');
    }
    return pos == std::wstring::npos ? 0 : pos + 1;
}

// Vista and later: IFileOpenDialog. Returns false when the dialog could not be created at all, so that
// the caller can fall back to the classic dialog; otherwise nResult holds kIdOk or kIdCancel.
bool RunVistaOpenDialog(const ui::OpenFileSettings& settings, CString& strFolder, CString& strName,
                        int& nResult) {
    nResult = kIdCancel;
    CComRef<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                dialog.OutVoid()))) {
        return false;
    }

    std::vector<CFilterEntry> entries = ParseFilter(settings.strFilter);
    std::vector<COMDLG_FILTERSPEC> specs;
    for (const CFilterEntry& entry : entries) {
        specs.push_back({entry.strName.c_str(), entry.strPattern.c_str()});
    }
    if (!specs.empty() && FAILED(dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data()))) {
        return true;
    }
    if (settings.pszDefaultExt) {
        dialog->SetDefaultExtension(W(settings.pszDefaultExt));
    }
    if (settings.pszFileName) {
        dialog->SetFileName(W(settings.pszFileName));
    }

    // The default options (one file, path and file must exist); the chosen item must be a file on disk
    // so that it has a path to hand back.
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(dialog->GetOptions(&options)) || FAILED(dialog->SetOptions(options | FOS_FORCEFILESYSTEM))) {
        return true;
    }

    // Cancel comes back as HRESULT_FROM_WIN32(ERROR_CANCELLED)
    if (dialog->Show(static_cast<HWND>(settings.hParent)) != S_OK) {
        return true;
    }
    CComRef<IShellItem> item;
    if (FAILED(dialog->GetResult(item.Out())) || !item) {
        return true;
    }
    CTaskString path;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.Out())) || !path.Get()) {
        return true;
    }
    SplitFilePath(path.Get(), NameOffset(path.Get()), strFolder, strName);
    nResult = kIdOk;
    return true;
}

int RunClassicOpenDialog(const ui::OpenFileSettings& settings, CString& strFolder, CString& strName) {
    // the classic dialog takes the filter with NULs where the bars are, ending in two NULs
    std::wstring filter;
    for (const CFilterEntry& entry : ParseFilter(settings.strFilter)) {
        filter += entry.strName;
        filter += L'\0';
        filter += entry.strPattern;
        filter += L'\0';
    }
    filter += L'\0';

    std::vector<wchar_t> file(32768, L'\0');
    if (settings.pszFileName) {
        std::wstring initial(W(settings.pszFileName));
        if (initial.size() < file.size()) {
            initial.copy(file.data(), initial.size());
        }
    }

    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = static_cast<HWND>(settings.hParent);
    ofn.lpstrFilter = filter.size() > 1 ? filter.c_str() : nullptr;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = settings.pszDefaultExt ? W(settings.pszDefaultExt) : nullptr;
    // One file only: the multiple-selection flag would change the buffer's layout. The read-only box
    // would offer a choice that nothing reads.
    ofn.Flags =
        (settings.dwFlags & ~static_cast<DWORD>(OFN_ALLOWMULTISELECT)) | OFN_EXPLORER | OFN_HIDEREADONLY;
    if (!GetOpenFileNameW(&ofn)) {
        return kIdCancel;
    }
    SplitFilePath(file.data(), ofn.nFileOffset, strFolder, strName);
    return kIdOk;
}

// What the browse trampoline needs: the program's callback and the lParam it asked for, and what the
// callback raised.
struct CBrowseContext {
    ui::BrowseCallback pfnCallback = nullptr;
    intptr_t lParam = 0;
    std::exception_ptr pException;
};

// The shell calls its browse callback with the system's calling convention; the program's callback
// uses the plain C one, so this sits in between.
//
// An exception cannot unwind through the shell's frames (no unwind tables there: the process would
// terminate). It is kept, the browser is cancelled, and BrowseForFolder raises it again.
int CALLBACK BrowseTrampoline(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData) {
    CBrowseContext* pContext = reinterpret_cast<CBrowseContext*>(lpData);
    if (!pContext || !pContext->pfnCallback || pContext->pException) {
        return 0;
    }
    try {
        return pContext->pfnCallback(hwnd, uMsg, lParam, pContext->lParam);
    } catch (...) {
        pContext->pException = std::current_exception();
        // posted: BFFM_INITIALIZED comes while the dialog is still being set up
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    }
}

class CWin32Ui : public ui::CUserInterface {
  public:
    int RunOpenFileDialog(const ui::OpenFileSettings& settings, CString& strFolder,
                          CString& strName) override {
        CComScope com;
        if (settings.bVistaStyle) {
            int nResult = kIdCancel;
            if (RunVistaOpenDialog(settings, strFolder, strName, nResult)) {
                return nResult;
            }
        }
        return RunClassicOpenDialog(settings, strFolder, strName);
    }

    long GetMalloc(ui::Malloc* ppMalloc) override {
        if (!ppMalloc) {
            return E_POINTER;
        }
        IMalloc* pMalloc = nullptr;
        HRESULT hr = SHGetMalloc(&pMalloc);
        *ppMalloc = pMalloc;
        return hr;
    }

    void FreeItemList(ui::Malloc pMalloc, ui::ItemList pidl) override {
        if (pMalloc && pidl) {
            static_cast<IMalloc*>(pMalloc)->Free(pidl);
        }
    }

    void ReleaseMalloc(ui::Malloc pMalloc) override {
        if (pMalloc) {
            static_cast<IMalloc*>(pMalloc)->Release();
        }
    }

    long GetDesktopFolder(ui::Folder* ppFolder) override {
        if (!ppFolder) {
            return E_POINTER;
        }
        IShellFolder* pFolder = nullptr;
        HRESULT hr = SHGetDesktopFolder(&pFolder);
        *ppFolder = pFolder;
        return hr;
    }

    long ParseDisplayName(ui::Folder pFolder, char16_t* pszPath, ui::ItemList* ppidl) override {
        if (!pFolder || !pszPath || !ppidl) {
            return E_POINTER;
        }
        PIDLIST_RELATIVE pidl = nullptr;
        HRESULT hr = static_cast<IShellFolder*>(pFolder)->ParseDisplayName(nullptr, nullptr, W(pszPath),
                                                                           nullptr, &pidl, nullptr);
        *ppidl = SUCCEEDED(hr) ? pidl : nullptr;
        return hr;
    }

    void ReleaseFolder(ui::Folder pFolder) override {
        if (pFolder) {
            static_cast<IShellFolder*>(pFolder)->Release();
        }
    }

    ui::ItemList BrowseForFolder(ui::BrowseInfo* pbi) override {
        if (!pbi) {
            return nullptr;
        }
        // the browser hosts shell views: it wants COM on this thread
        CComScope com;
        CBrowseContext context;
        context.pfnCallback = pbi->lpfn;
        context.lParam = pbi->lParam;

        BROWSEINFOW bi = {};
        bi.hwndOwner = static_cast<HWND>(pbi->hwndOwner);
        bi.pidlRoot = static_cast<PCIDLIST_ABSOLUTE>(pbi->pidlRoot);
        bi.pszDisplayName = W(pbi->pszDisplayName);
        bi.lpszTitle = pbi->lpszTitle ? W(pbi->lpszTitle) : nullptr;
        bi.ulFlags = pbi->ulFlags;
        bi.lpfn = pbi->lpfn ? BrowseTrampoline : nullptr;
        bi.lParam = reinterpret_cast<LPARAM>(&context);
        bi.iImage = pbi->iImage;

        PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
        if (context.pException) {
            // chosen before the cancel arrived
            CoTaskMemFree(pidl);
            std::rethrow_exception(context.pException);
        }
        pbi->iImage = bi.iImage;
        return pidl;
    }

    BOOL GetPathFromIDList(ui::ItemList pidl, char16_t* pszPath) override {
        if (!pszPath) {
            return FALSE;
        }
        pszPath[0] = u'\0';
        // the shell writes up to MAX_PATH units; copy only what fits the caller's kMaxPathChars
        wchar_t path[MAX_PATH] = {};
        if (!pidl || !SHGetPathFromIDListW(static_cast<PCIDLIST_ABSOLUTE>(pidl), path)) {
            return FALSE;
        }
        size_t nLength = wcslen(path);
        if (nLength + 1 > static_cast<size_t>(kMaxPathChars)) {
            return FALSE;
        }
        std::copy(path, path + nLength + 1, pszPath);
        return TRUE;
    }

    intptr_t SendWindowMessage(ui::Window hwnd, unsigned uMsg, uintptr_t wParam, intptr_t lParam) override {
        return SendMessageW(static_cast<HWND>(hwnd), uMsg, wParam, lParam);
    }

    BOOL SetWindowCaption(ui::Window hwnd, const char16_t* pszText) override {
        return SetWindowTextW(static_cast<HWND>(hwnd), pszText ? W(pszText) : L"");
    }

    BOOL GetClientRect(ui::Window hwnd, ui::Rect* pRect) override {
        if (!pRect) {
            return FALSE;
        }
        RECT rc = {};
        // on failure the caller's rectangle stays as it was
        if (!::GetClientRect(static_cast<HWND>(hwnd), &rc)) {
            return FALSE;
        }
        pRect->left = rc.left;
        pRect->top = rc.top;
        pRect->right = rc.right;
        pRect->bottom = rc.bottom;
        return TRUE;
    }

    int GetSystemMetrics(int nIndex) override { return ::GetSystemMetrics(nIndex); }

    BOOL SetWindowPos(ui::Window hwnd, ui::Window hwndInsertAfter, int x, int y, int cx, int cy,
                      unsigned uFlags) override {
        return ::SetWindowPos(static_cast<HWND>(hwnd), static_cast<HWND>(hwndInsertAfter), x, y, cx, cy,
                              uFlags);
    }
};

} // namespace

ui::CUserInterface& ui::PlatformUi() {
    static CWin32Ui s_ui;
    return s_ui;
}
