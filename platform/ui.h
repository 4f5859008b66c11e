// The window-system services the application asks for: the open-file dialog and the shell's folder
// browser with the few window calls made on it. One backend implements them on Win32, another on
// GTK 3; tests install a scripted fake with CScopedUiOverride.
//
// Method names avoid the ones that the Windows headers turn into macros (SendMessage, SetWindowText).
//
// The folder browser calls mirror the shell's: opaque item lists handed out by the browser and freed
// through the shell allocator, interfaces given back with a release call, and numbered messages sent
// to the browser window.
#pragma once

#include "platform/cstring.h"
#include "platform/win_types.h"

#include <cstdint>

namespace ui {

using Window = void*;   // a top-level window (HWND)
using ItemList = void*; // a shell item list (PIDLIST_ABSOLUTE)
using Malloc = void*;   // the shell allocator (IMalloc*)
using Folder = void*;   // a shell folder (IShellFolder*)

// Settings of an open-file dialog, as its constructor takes them.
struct OpenFileSettings {
    bool bOpenFileDialog = true;
    const char16_t* pszDefaultExt = nullptr;
    const char16_t* pszFileName = nullptr;
    DWORD dwFlags = 0;
    CString strFilter; // "description|pattern|...|" with a closing "|"
    Window hParent = nullptr;
    DWORD dwSize = 0;
    BOOL bVistaStyle = TRUE;
};

// The browse callback: window, event, event parameter, the request's lParam. Returns 0.
using BrowseCallback = int (*)(Window hwnd, unsigned uMsg, intptr_t lParam, intptr_t lpData);

// The browse request (BROWSEINFOW).
struct BrowseInfo {
    Window hwndOwner = nullptr;
    ItemList pidlRoot = nullptr;
    char16_t* pszDisplayName = nullptr; // at least kMaxPathChars units
    const char16_t* lpszTitle = nullptr;
    unsigned ulFlags = 0;
    BrowseCallback lpfn = nullptr;
    intptr_t lParam = 0;
    int iImage = 0;
};

struct Rect {
    long left = 0, top = 0, right = 0, bottom = 0;
};

// Flags, events and messages of the folder browser, with the shell's values.
constexpr unsigned kBifReturnOnlyFsDirs = 0x0001;
constexpr unsigned kBifStatusText = 0x0004;
constexpr unsigned kBifReturnFsAncestors = 0x0008;
constexpr unsigned kBffmInitialized = 1;
constexpr unsigned kBffmSelChanged = 2;
constexpr unsigned kWmUser = 0x0400;
constexpr unsigned kBffmEnableOk = kWmUser + 101;
constexpr unsigned kBffmSetSelectionW = kWmUser + 103;
constexpr unsigned kBffmSetStatusTextW = kWmUser + 104;
constexpr int kSmCxScreen = 0;
constexpr int kSmCyScreen = 1;
inline Window const kHwndTopmost = reinterpret_cast<Window>(static_cast<intptr_t>(-1));
constexpr unsigned kSwpShowWindow = 0x0040;

class CUserInterface {
  public:
    virtual ~CUserInterface() = default;

    // Open-file dialog: kIdOk with the chosen file's folder (full path) and name, or kIdCancel when the
    // user cancelled or the dialog could not be shown.
    virtual int RunOpenFileDialog(const OpenFileSettings& settings, CString& strFolder, CString& strName) = 0;

    // Shell allocator and desktop folder. Results are HRESULT-like: 0 (or above) succeeds, negative fails.
    virtual long GetMalloc(Malloc* ppMalloc) = 0;
    virtual void FreeItemList(Malloc pMalloc, ItemList pidl) = 0;
    virtual void ReleaseMalloc(Malloc pMalloc) = 0;
    virtual long GetDesktopFolder(Folder* ppFolder) = 0;
    virtual long ParseDisplayName(Folder pFolder, char16_t* pszPath, ItemList* ppidl) = 0;
    virtual void ReleaseFolder(Folder pFolder) = 0;

    // The modal folder browser; null when cancelled.
    virtual ItemList BrowseForFolder(BrowseInfo* pbi) = 0;
    // Writes the item's file-system path (at most kMaxPathChars units with the terminator).
    virtual BOOL GetPathFromIDList(ItemList pidl, char16_t* pszPath) = 0;

    virtual intptr_t SendWindowMessage(Window hwnd, unsigned uMsg, uintptr_t wParam, intptr_t lParam) = 0;
    virtual BOOL SetWindowCaption(Window hwnd, const char16_t* pszText) = 0;
    virtual BOOL GetClientRect(Window hwnd, Rect* pRect) = 0;
    virtual int GetSystemMetrics(int nIndex) = 0;
    virtual BOOL SetWindowPos(Window hwnd, Window hwndInsertAfter, int x, int y, int cx, int cy,
                              unsigned uFlags) = 0;
};

// The services in force: the platform's own unless a test has installed another.
CUserInterface& Ui();

// The platform's own services (defined by the backend).
CUserInterface& PlatformUi();

// Installs a replacement for the lifetime of the object.
class CScopedUiOverride {
  public:
    explicit CScopedUiOverride(CUserInterface& replacement);
    ~CScopedUiOverride();
    CScopedUiOverride(const CScopedUiOverride&) = delete;
    CScopedUiOverride& operator=(const CScopedUiOverride&) = delete;

  private:
    CUserInterface* m_pPrevious;
};

} // namespace ui
