// CDirDialog: the folder picker. Set the inputs, call ShowBrowser, read the outputs after TRUE.
#pragma once

#include "platform/cstring.h"
#include "platform/ui.h"
#include "platform/win_types.h"

#include <cstdint>

class CDirDialog {
  public:
    CDirDialog() = default;
    virtual ~CDirDialog() = default;

    // Shows the shell's folder browser modally. TRUE when a folder of the file system was chosen: its
    // path is then in m_strSelectedPath and its icon index in m_nImageIndex. FALSE when the browser was
    // cancelled, the chosen item has no file-system path, or the shell could not be set up (the
    // allocator, or a root folder that does not parse). m_strStartFolder is cleaned on every call.
    BOOL ShowBrowser();

    // Called after every selection change while the browser is open, with the selection's file-system
    // path (empty when it has none) and an empty status text. The result enables or disables OK; the
    // status text left behind becomes the status line when m_bShowStatus is set.
    virtual BOOL OnSelectionChanged(const char16_t* pszPath, CString& strStatusText);

    // The browse callback. lpData is the CDirDialog whose ShowBrowser is running. Returns 0.
    static int BrowseCallbackProc(ui::Window hwnd, unsigned uMsg, intptr_t lParam, intptr_t lpData);

    CString m_strCaption;      // title bar text; empty leaves the shell's own
    CString m_strSelectedPath; // after TRUE: the chosen folder's path
    CString m_strRootFolder;   // root of the tree; empty for the whole namespace
    CString m_strStartFolder;  // selected when the browser opens; empty for none
    CString m_strPrompt;       // shown above the tree; empty shows "Open"
    int m_nImageIndex = 0;     // after TRUE: the chosen folder's icon in the system image list
    BOOL m_bShowStatus = FALSE;

  private:
    void CleanStartFolder();
    void OnBrowserInitialized(ui::Window hwnd);
    void OnBrowserSelectionChanged(ui::Window hwnd, ui::ItemList pidl);
};
