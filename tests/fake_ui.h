// A scripted stand-in for the window system. It answers from a script, writes every call into a log
// as one readable line ("SendWindowMessage 1125 0 1"), and keeps count of the handles it hands out so
// that a test can see that each one was given back.
#pragma once

#include "platform/cstring.h"
#include "platform/ui.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct COpenFileAnswer {
    int nResult = kIdOk;
    CString strFolder;
    CString strName;
};

// The browse request as the browser received it.
struct CBrowseRequest {
    ui::Window hwndOwner = nullptr;
    std::string strRoot; // label of the root item list, "" for none
    CString strTitle;
    unsigned ulFlags = 0;
    ui::BrowseCallback lpfn = nullptr;
    intptr_t lParam = 0;
    bool bHasDisplayBuffer = false;
};

class CFakeUi : public ui::CUserInterface {
  public:
    CFakeUi() = default;
    ~CFakeUi() override = default;
    CFakeUi(const CFakeUi&) = delete;
    CFakeUi& operator=(const CFakeUi&) = delete;

    // --- The script.

    // Open-file dialog: one answer per dialog, in order; Cancel once they run out.
    std::deque<COpenFileAnswer> m_openFileAnswers;
    // Runs each time an open-file dialog opens (numbered from 0), before it answers.
    std::function<void(int nDialog)> m_onOpenFileDialog;
    // Runs while the folder browser is open, after it said "initialized".
    std::function<void()> m_onBrowserOpen;

    // Results of the shell calls (negative fails). A non-negative result hands out a handle.
    long m_nGetMallocResult = 0;
    long m_nGetDesktopFolderResult = 0;
    long m_nParseDisplayNameResult = 0;

    // The folder browser: the selection changes it reports after opening (each a file-system path, or
    // none for a virtual folder), then either Cancel or the chosen item.
    std::vector<std::optional<CString>> m_selections;
    bool m_bBrowseConfirms = false;
    CString m_strChosenDisplayName = u"Chosen";
    int m_nChosenImage = 0;
    std::optional<CString> m_chosenPath; // none: the chosen item has no file-system path

    // The browser window and the screen.
    ui::Rect m_clientRect{0, 0, 400, 300};
    bool m_bClientRectFails = false;
    int m_nScreenWidth = 1920;
    int m_nScreenHeight = 1080;

    // --- What happened.

    const std::vector<std::string>& Log() const { return m_log; }
    // The log, one call a line.
    std::string LogText() const;
    // The lines from the first that starts with `from` up to, not including, the first after it that
    // starts with `to` (to the end when `to` is empty).
    std::string LogSection(std::string_view from, std::string_view to = {}) const;
    // How many lines start with `prefix`.
    int Count(std::string_view prefix) const;
    // Lets a test's own hooks write into the log in order with the calls.
    void Note(std::string line) { m_log.push_back(std::move(line)); }

    // Labels of the handles handed to the program and not given back; "" when all were.
    std::string Outstanding() const;
    // Misuse seen: unknown handles, handles given back twice, calls on a window that is not open.
    const std::vector<std::string>& Problems() const { return m_problems; }

    const std::vector<CBrowseRequest>& BrowseRequests() const { return m_browseRequests; }
    // The window handle the browser had.
    static ui::Window BrowserWindow();

    // --- ui::CUserInterface
    int RunOpenFileDialog(const ui::OpenFileSettings& settings, CString& strFolder,
                          CString& strName) override;
    long GetMalloc(ui::Malloc* ppMalloc) override;
    void FreeItemList(ui::Malloc pMalloc, ui::ItemList pidl) override;
    void ReleaseMalloc(ui::Malloc pMalloc) override;
    long GetDesktopFolder(ui::Folder* ppFolder) override;
    long ParseDisplayName(ui::Folder pFolder, char16_t* pszPath, ui::ItemList* ppidl) override;
    void ReleaseFolder(ui::Folder pFolder) override;
    ui::ItemList BrowseForFolder(ui::BrowseInfo* pbi) override;
    BOOL GetPathFromIDList(ui::ItemList pidl, char16_t* pszPath) override;
    intptr_t SendWindowMessage(ui::Window hwnd, unsigned uMsg, uintptr_t wParam, intptr_t lParam) override;
    BOOL SetWindowCaption(ui::Window hwnd, const char16_t* pszText) override;
    BOOL GetClientRect(ui::Window hwnd, ui::Rect* pRect) override;
    int GetSystemMetrics(int nIndex) override;
    BOOL SetWindowPos(ui::Window hwnd, ui::Window hwndInsertAfter, int x, int y, int cx, int cy,
                      unsigned uFlags) override;

  private:
    enum class Kind { Allocator, Folder, ItemList };
    struct CHandle {
        std::string strLabel;
        Kind kind = Kind::ItemList;
        bool bProgramOwns = true; // false for the browser's own item lists (selection changes)
        bool bLive = true;
        std::optional<CString> path; // of an item list
    };

    void* NewHandle(Kind kind, std::string strLabelPrefix, bool bProgramOwns,
                    std::optional<CString> path = std::nullopt);
    CHandle* Find(void* p, Kind kind, const char* pszCall);
    std::string Label(void* p) const;
    void GiveBack(void* p, Kind kind, const char* pszCall);
    void CheckWindow(ui::Window hwnd, const char* pszCall);

    std::vector<std::string> m_log;
    std::vector<std::string> m_problems;
    std::vector<CBrowseRequest> m_browseRequests;
    std::map<uintptr_t, CHandle> m_handles;
    std::map<std::string, int> m_labelCounts;
    uintptr_t m_nNextHandle = 0x1000;
    int m_nOpenFileDialogs = 0;
    bool m_bBrowserOpen = false;
};

// Quotes a string for a log line, with anything outside printable ASCII escaped.
std::string Quoted(std::u16string_view s);

} // namespace testing_support
