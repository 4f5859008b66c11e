// The window-system services on GTK 3: the open-file dialog and a folder browser that behaves, as seen
// by the program, like the Windows shell's. Item lists are heap-held native paths; the shell allocator
// and the desktop folder are tokens that only need to be non-null.
#include "platform/ui.h"

#include "platform/paths.h"
#include "platform/posix/path_codec.h"

#include <gtk/gtk.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// HRESULT-like results: E_FAIL is 0x80004005 as a signed 32-bit value (long is wider here).
constexpr long kSOk = 0;
constexpr long kEFail = static_cast<long>(static_cast<int32_t>(0x80004005u));

struct CGFree {
    void operator()(gchar* p) const { g_free(p); }
};
using CGString = std::unique_ptr<gchar, CGFree>;

// An item list: the native path of one folder. Handed out by ParseDisplayName and BrowseForFolder and
// freed by FreeItemList; the one that comes with a selection change lives only for that call.
struct CNativeItemList {
    std::string strPath;
};

// Tokens for the shell allocator and the desktop folder; nothing is behind them.
char g_mallocToken;
char g_desktopToken;

// GTK starts on first use. Without a display every dialog counts as cancelled.
bool EnsureGtk() {
    static bool s_bTried = false;
    static bool s_bReady = false;
    if (!s_bTried) {
        s_bTried = true;
        // the program runs in the C locale everywhere; GTK would otherwise switch to the user's
        gtk_disable_setlocale();
        s_bReady = gtk_init_check(nullptr, nullptr);
    }
    return s_bReady;
}

// Text for a label or a title bar: always valid UTF-8, whatever the string holds.
std::string ToDisplayText(const char16_t* psz) {
    if (!psz) {
        return std::string();
    }
    std::string bytes = NativePathForDisplay(psz);
    CGString valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
    return valid ? std::string(valid.get()) : std::string();
}

bool IsExistingFolder(const std::string& strPath) {
    struct stat st;
    return !strPath.empty() && stat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies text with its terminator into a buffer of kMaxPathChars units; false (and an empty buffer)
// when it does not fit.
bool CopyToPathBuffer(const CString& str, char16_t* pszBuffer) {
    pszBuffer[0] = u'\0';
    if (str.Size() + 1 > static_cast<size_t>(kMaxPathChars)) {
        return false;
    }
    std::copy(str.c_str(), str.c_str() + str.Size() + 1, pszBuffer);
    return true;
}

// A dialog that is destroyed, with its pending events handled, when it goes out of scope: no window
// may linger on screen while the program converts.
class CDialogGuard {
  public:
    explicit CDialogGuard(GtkWidget* pDialog) : m_pDialog(pDialog) {}
    ~CDialogGuard() {
        if (m_pDialog) {
            gtk_widget_destroy(m_pDialog);
        }
        while (gtk_events_pending()) {
            gtk_main_iteration();
        }
    }
    CDialogGuard(const CDialogGuard&) = delete;
    CDialogGuard& operator=(const CDialogGuard&) = delete;

    GtkWidget* Get() const { return m_pDialog; }

  private:
    GtkWidget* m_pDialog;
};

struct CFilterEntry {
    std::string strName;
    std::vector<std::string> patterns; // case-folded
};

// "desc|pattern|desc|pattern||" into its pairs; a pattern may list several, separated by ';'. An
// entry without a pattern ends the list.
std::vector<CFilterEntry> ParseFilter(const CString& strFilter) {
    std::vector<CString> parts;
    CString part;
    for (size_t i = 0; i < strFilter.Size(); i++) {
        if (strFilter[i] == u'|') {
            parts.push_back(part);
            part.Empty();
        } else {
            part += strFilter[i];
        }
    }
    if (!part.IsEmpty()) {
        parts.push_back(part);
    }

    std::vector<CFilterEntry> entries;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].IsEmpty() || parts[i + 1].IsEmpty()) {
            break;
        }
        CFilterEntry entry;
        entry.strName = ToDisplayText(parts[i].c_str());
        std::string patterns = ToDisplayText(parts[i + 1].c_str());
        size_t start = 0;
        while (start <= patterns.size()) {
            size_t end = patterns.find(';', start);
            if (end == std::string::npos) {
                end = patterns.size();
            }
            std::string one = patterns.substr(start, end - start);
            if (!one.empty()) {
                CGString folded(g_utf8_casefold(one.c_str(), -1));
                entry.patterns.push_back(folded.get());
            }
            start = end + 1;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Windows matches file patterns without regard to letter case; so does this filter.
gboolean MatchFilterPatterns(const GtkFileFilterInfo* pInfo, gpointer pData) {
    const auto* pPatterns = static_cast<const std::vector<std::string>*>(pData);
    if (!pInfo->display_name) {
        return FALSE;
    }
    CGString folded(g_utf8_casefold(pInfo->display_name, -1));
    for (const std::string& pattern : *pPatterns) {
        if (g_pattern_match_simple(pattern.c_str(), folded.get())) {
            return TRUE;
        }
    }
    return FALSE;
}

void DeletePatterns(gpointer pData) {
    delete static_cast<std::vector<std::string>*>(pData);
}

void AddFilters(GtkFileChooser* pChooser, const CString& strFilter) {
    for (CFilterEntry& entry : ParseFilter(strFilter)) {
        GtkFileFilter* pFilter = gtk_file_filter_new();
        gtk_file_filter_set_name(pFilter, entry.strName.c_str());
        auto* pPatterns = new (std::nothrow) std::vector<std::string>(std::move(entry.patterns));
        if (!pPatterns) {
            g_object_unref(g_object_ref_sink(pFilter));
            return;
        }
        gtk_file_filter_add_custom(pFilter, GTK_FILE_FILTER_DISPLAY_NAME, MatchFilterPatterns, pPatterns,
                                   DeletePatterns);
        // the chooser takes the floating reference
        gtk_file_chooser_add_filter(pChooser, pFilter);
    }
}

// "/a/b/name" into "/a/b" and "name"; a file in the root folder has the folder "/".
void SplitNativePath(const std::string& strPath, CString& strFolder, CString& strName) {
    size_t pos = strPath.rfind('/');
    if (pos == std::string::npos) {
        strFolder.Empty();
        strName = DecodeNativePath(strPath);
        return;
    }
    strFolder = DecodeNativePath(pos == 0 ? std::string_view("/") : std::string_view(strPath).substr(0, pos));
    strName = DecodeNativePath(std::string_view(strPath).substr(pos + 1));
}

// One folder browse in progress: the window, its labels and the program's request.
struct CBrowseSession {
    GtkWidget* pDialog = nullptr;
    GtkWidget* pStatus = nullptr;
    ui::BrowseInfo* pbi = nullptr;
    // the size last asked of the window: a resize reaches the allocation only later
    int nWidth = 0;
    int nHeight = 0;
    bool bInitialized = false;
    bool bReported = false;
    bool bOkEnabled = true; // as the program last set it
    std::string strLastReported;
    // What the program's callback raised, to be raised again once the browser has closed.
    std::exception_ptr pException;
    guint nCancelSource = 0;
};

gboolean CancelBrowse(gpointer pData) {
    auto* pSession = static_cast<CBrowseSession*>(pData);
    pSession->nCancelSource = 0;
    gtk_dialog_response(GTK_DIALOG(pSession->pDialog), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
}

// The program's callback runs inside a GTK signal emission, which an exception must not unwind: GTK's
// own state would be left half-changed and the next signal would crash. It is kept, the browse ends as
// cancelled and BrowseForFolder raises it again. The cancel waits for the main loop: on "map",
// gtk_dialog_run does not yet listen for a response.
void KeepException(CBrowseSession* pSession) {
    pSession->pException = std::current_exception();
    if (!pSession->nCancelSource) {
        pSession->nCancelSource = g_idle_add(CancelBrowse, pSession);
    }
}

void ReportSelection(CBrowseSession* pSession) {
    if (!pSession->bInitialized || !pSession->pbi->lpfn) {
        return;
    }
    CGString filename(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(pSession->pDialog)));
    CNativeItemList item{filename ? std::string(filename.get()) : std::string()};
    // GTK repeats the signal while a folder loads; the shell reports a change once. GTK's own handler
    // has just set OK's sensitivity again, so the program's last word is put back.
    if (pSession->bReported && item.strPath == pSession->strLastReported) {
        gtk_dialog_set_response_sensitive(GTK_DIALOG(pSession->pDialog), GTK_RESPONSE_ACCEPT,
                                          pSession->bOkEnabled ? TRUE : FALSE);
        return;
    }
    pSession->bReported = true;
    pSession->strLastReported = item.strPath;
    pSession->pbi->lpfn(pSession->pDialog, ui::kBffmSelChanged, reinterpret_cast<intptr_t>(&item),
                        pSession->pbi->lParam);
}

void OnBrowseSelectionChanged(GtkFileChooser* /*pChooser*/, gpointer pData) {
    auto* pSession = static_cast<CBrowseSession*>(pData);
    if (pSession->pException) {
        return;
    }
    try {
        ReportSelection(pSession);
    } catch (...) {
        KeepException(pSession);
    }
}

// The browser's own size. The file chooser sizes itself for a file list (over 800 pixels high, more
// than a small screen shows) and saves its last size for the next one; the program then adds its
// margins to what it finds, so without a fixed start the window would grow with every run.
constexpr int kBrowseWidth = 560;
constexpr int kBrowseHeight = 420;

// The window is on screen: the moment the shell says "initialized". GTK has finished sizing it by now
// (it resizes only while unmapped), so the browser's own size set here stays.
void OnBrowseMapped(GtkWidget* /*pWidget*/, gpointer pData) {
    auto* pSession = static_cast<CBrowseSession*>(pData);
    if (pSession->bInitialized || pSession->pException) {
        return;
    }
    gtk_window_resize(GTK_WINDOW(pSession->pDialog), kBrowseWidth, kBrowseHeight);
    pSession->nWidth = kBrowseWidth;
    pSession->nHeight = kBrowseHeight;
    try {
        if (pSession->pbi->lpfn) {
            pSession->pbi->lpfn(pSession->pDialog, ui::kBffmInitialized, 0, pSession->pbi->lParam);
        }
        // selection changes before this point are reported now, as one
        pSession->bInitialized = true;
        ReportSelection(pSession);
    } catch (...) {
        KeepException(pSession);
    }
}

GtkWidget* AddLabelAbove(GtkWidget* pDialog, const std::string& strText, int nPosition) {
    GtkWidget* pLabel = gtk_label_new(strText.c_str());
    gtk_label_set_xalign(GTK_LABEL(pLabel), 0.0f);
    gtk_label_set_line_wrap(GTK_LABEL(pLabel), TRUE);
    gtk_widget_set_margin_start(pLabel, 6);
    gtk_widget_set_margin_end(pLabel, 6);
    gtk_widget_set_margin_top(pLabel, 6);
    GtkWidget* pContent = gtk_dialog_get_content_area(GTK_DIALOG(pDialog));
    gtk_box_pack_start(GTK_BOX(pContent), pLabel, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(pContent), pLabel, nPosition);
    gtk_widget_show(pLabel);
    return pLabel;
}

class CGtkUi : public ui::CUserInterface {
  public:
    int RunOpenFileDialog(const ui::OpenFileSettings& settings, CString& strFolder,
                          CString& strName) override {
        if (!EnsureGtk()) {
            return kIdCancel;
        }
        // only open dialogs are asked for; the flags ask for nothing beyond one existing file
        CDialogGuard dialog(gtk_file_chooser_dialog_new("Open", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                        "_Cancel", GTK_RESPONSE_CANCEL, "_Open",
                                                        GTK_RESPONSE_ACCEPT, nullptr));
        GtkFileChooser* pChooser = GTK_FILE_CHOOSER(dialog.Get());
        gtk_dialog_set_default_response(GTK_DIALOG(dialog.Get()), GTK_RESPONSE_ACCEPT);
        gtk_file_chooser_set_local_only(pChooser, TRUE);
        gtk_file_chooser_set_select_multiple(pChooser, FALSE);
        AddFilters(pChooser, settings.strFilter);

        // open where the last choice was made, the first time in the working folder (GTK would show
        // its Recent list, empty for a new user)
        std::string strInitial;
        if (settings.pszFileName && EncodeNativePath(settings.pszFileName, strInitial) &&
            !strInitial.empty() && strInitial[0] == '/') {
            gtk_file_chooser_set_filename(pChooser, strInitial.c_str());
        } else if (IsExistingFolder(m_strLastFolder)) {
            gtk_file_chooser_set_current_folder(pChooser, m_strLastFolder.c_str());
        } else {
            CGString cwd(g_get_current_dir());
            gtk_file_chooser_set_current_folder(pChooser, cwd.get());
        }

        // Escape and the window's close button answer GTK_RESPONSE_DELETE_EVENT: a cancel too
        if (gtk_dialog_run(GTK_DIALOG(dialog.Get())) != GTK_RESPONSE_ACCEPT) {
            return kIdCancel;
        }
        CGString filename(gtk_file_chooser_get_filename(pChooser));
        if (!filename) {
            return kIdCancel;
        }
        std::string strPath(filename.get());
        size_t pos = strPath.rfind('/');
        if (pos != std::string::npos) {
            m_strLastFolder = pos == 0 ? std::string("/") : strPath.substr(0, pos);
        }
        SplitNativePath(strPath, strFolder, strName);
        return kIdOk;
    }

    long GetMalloc(ui::Malloc* ppMalloc) override {
        if (!ppMalloc) {
            return kEFail;
        }
        *ppMalloc = &g_mallocToken;
        return kSOk;
    }

    void FreeItemList(ui::Malloc /*pMalloc*/, ui::ItemList pidl) override {
        delete static_cast<CNativeItemList*>(pidl);
    }

    void ReleaseMalloc(ui::Malloc /*pMalloc*/) override {}

    long GetDesktopFolder(ui::Folder* ppFolder) override {
        if (!ppFolder) {
            return kEFail;
        }
        *ppFolder = &g_desktopToken;
        return kSOk;
    }

    // Only an existing folder, named by its full path, parses.
    long ParseDisplayName(ui::Folder pFolder, char16_t* pszPath, ui::ItemList* ppidl) override {
        if (!ppidl) {
            return kEFail;
        }
        *ppidl = nullptr;
        std::string strPath;
        if (pFolder != &g_desktopToken || !pszPath || !EncodeNativePath(pszPath, strPath) ||
            strPath.empty() || strPath[0] != '/' || !IsExistingFolder(strPath)) {
            return kEFail;
        }
        auto* pItem = new (std::nothrow) CNativeItemList{std::move(strPath)};
        if (!pItem) {
            return kEFail;
        }
        *ppidl = pItem;
        return kSOk;
    }

    void ReleaseFolder(ui::Folder /*pFolder*/) override {}

    ui::ItemList BrowseForFolder(ui::BrowseInfo* pbi) override {
        // one browser at a time, as it is modal
        if (!pbi || m_pBrowse || !EnsureGtk()) {
            return nullptr;
        }
        CDialogGuard dialog(
            gtk_file_chooser_dialog_new("Browse For Folder", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                        "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_ACCEPT, nullptr));
        GtkFileChooser* pChooser = GTK_FILE_CHOOSER(dialog.Get());
        gtk_dialog_set_default_response(GTK_DIALOG(dialog.Get()), GTK_RESPONSE_ACCEPT);
        gtk_file_chooser_set_local_only(pChooser, TRUE);
        // the shell's browser offers no "new folder" here; and a name typed into the location entry must
        // not quietly become a new folder
        gtk_file_chooser_set_create_folders(pChooser, FALSE);

        CBrowseSession session;
        session.pDialog = dialog.Get();
        session.pbi = pbi;
        int nPosition = 0;
        if (pbi->lpszTitle) {
            AddLabelAbove(dialog.Get(), ToDisplayText(pbi->lpszTitle), nPosition++);
        }
        if (pbi->ulFlags & ui::kBifStatusText) {
            session.pStatus = AddLabelAbove(dialog.Get(), std::string(), nPosition++);
        }
        // the tree starts at the root when there is one, else in the working folder (GTK would show its
        // Recent list, where nothing can be chosen)
        if (pbi->pidlRoot) {
            const auto* pRoot = static_cast<const CNativeItemList*>(pbi->pidlRoot);
            gtk_file_chooser_set_current_folder(pChooser, pRoot->strPath.c_str());
        } else {
            CGString cwd(g_get_current_dir());
            gtk_file_chooser_set_current_folder(pChooser, cwd.get());
        }

        g_signal_connect_after(dialog.Get(), "map", G_CALLBACK(OnBrowseMapped), &session);
        g_signal_connect(dialog.Get(), "selection-changed", G_CALLBACK(OnBrowseSelectionChanged), &session);
        m_pBrowse = &session;
        gint nResponse = gtk_dialog_run(GTK_DIALOG(dialog.Get()));
        m_pBrowse = nullptr;
        // the session dies with this call; the window may still emit signals while it is destroyed
        g_signal_handlers_disconnect_by_data(dialog.Get(), &session);
        if (session.nCancelSource) {
            g_source_remove(session.nCancelSource);
        }
        if (session.pException) {
            std::rethrow_exception(session.pException);
        }

        if (nResponse != GTK_RESPONSE_ACCEPT) {
            return nullptr;
        }
        CGString filename(gtk_file_chooser_get_filename(pChooser));
        if (!filename) {
            return nullptr;
        }
        std::unique_ptr<CNativeItemList> pItem(new (std::nothrow)
                                                   CNativeItemList{std::string(filename.get())});
        if (!pItem) {
            return nullptr;
        }
        if (pbi->pszDisplayName) {
            CGString basename(g_path_get_basename(filename.get()));
            CString strDisplay = DecodeNativePath(basename.get());
            // the shell cuts a long display name short rather than failing
            if (strDisplay.Size() + 1 > static_cast<size_t>(kMaxPathChars)) {
                strDisplay = strDisplay.Left(kMaxPathChars - 1);
            }
            CopyToPathBuffer(strDisplay, pbi->pszDisplayName);
        }
        // there is no system image list here
        pbi->iImage = 0;
        return pItem.release();
    }

    BOOL GetPathFromIDList(ui::ItemList pidl, char16_t* pszPath) override {
        if (!pszPath) {
            return FALSE;
        }
        pszPath[0] = u'\0';
        const auto* pItem = static_cast<const CNativeItemList*>(pidl);
        if (!pItem || pItem->strPath.empty()) {
            return FALSE;
        }
        return CopyToPathBuffer(DecodeNativePath(pItem->strPath), pszPath) ? TRUE : FALSE;
    }

    intptr_t SendWindowMessage(ui::Window hwnd, unsigned uMsg, uintptr_t wParam, intptr_t lParam) override {
        CBrowseSession* pSession = BrowseSessionOf(hwnd);
        if (!pSession) {
            return 0;
        }
        GtkFileChooser* pChooser = GTK_FILE_CHOOSER(pSession->pDialog);
        switch (uMsg) {
        case ui::kBffmSetSelectionW: {
            // wParam TRUE: lParam is a path; FALSE: an item list
            std::string strPath;
            if (wParam) {
                const auto* pszPath = reinterpret_cast<const char16_t*>(lParam);
                if (!pszPath || !EncodeNativePath(pszPath, strPath)) {
                    return 0;
                }
            } else if (const auto* pItem = reinterpret_cast<const CNativeItemList*>(lParam)) {
                strPath = pItem->strPath;
            }
            if (IsExistingFolder(strPath)) {
                // shows the folder's parent with the folder selected
                gtk_file_chooser_select_filename(pChooser, strPath.c_str());
            }
            return 0;
        }
        case ui::kBffmSetStatusTextW:
            if (pSession->pStatus) {
                gtk_label_set_text(GTK_LABEL(pSession->pStatus),
                                   ToDisplayText(reinterpret_cast<const char16_t*>(lParam)).c_str());
            }
            return 0;
        case ui::kBffmEnableOk:
            pSession->bOkEnabled = lParam != 0;
            gtk_dialog_set_response_sensitive(GTK_DIALOG(pSession->pDialog), GTK_RESPONSE_ACCEPT,
                                              pSession->bOkEnabled ? TRUE : FALSE);
            return 0;
        default:
            return 0;
        }
    }

    BOOL SetWindowCaption(ui::Window hwnd, const char16_t* pszText) override {
        CBrowseSession* pSession = BrowseSessionOf(hwnd);
        if (!pSession) {
            return FALSE;
        }
        gtk_window_set_title(GTK_WINDOW(pSession->pDialog), ToDisplayText(pszText).c_str());
        return TRUE;
    }

    BOOL GetClientRect(ui::Window hwnd, ui::Rect* pRect) override {
        CBrowseSession* pSession = BrowseSessionOf(hwnd);
        if (!pSession || !pRect) {
            return FALSE;
        }
        pRect->left = 0;
        pRect->top = 0;
        pRect->right =
            pSession->nWidth > 0 ? pSession->nWidth : gtk_widget_get_allocated_width(pSession->pDialog);
        pRect->bottom =
            pSession->nHeight > 0 ? pSession->nHeight : gtk_widget_get_allocated_height(pSession->pDialog);
        return TRUE;
    }

    int GetSystemMetrics(int nIndex) override {
        if ((nIndex != ui::kSmCxScreen && nIndex != ui::kSmCyScreen) || !EnsureGtk()) {
            return 0;
        }
        GdkDisplay* pDisplay = gdk_display_get_default();
        if (!pDisplay) {
            return 0;
        }
        // a bare X server names no primary monitor
        GdkMonitor* pMonitor = gdk_display_get_primary_monitor(pDisplay);
        if (!pMonitor) {
            pMonitor = gdk_display_get_monitor(pDisplay, 0);
        }
        if (!pMonitor) {
            return 0;
        }
        GdkRectangle geometry;
        gdk_monitor_get_geometry(pMonitor, &geometry);
        return nIndex == ui::kSmCxScreen ? geometry.width : geometry.height;
    }

    BOOL SetWindowPos(ui::Window hwnd, ui::Window hwndInsertAfter, int x, int y, int cx, int cy,
                      unsigned uFlags) override {
        CBrowseSession* pSession = BrowseSessionOf(hwnd);
        if (!pSession) {
            return FALSE;
        }
        GtkWindow* pWindow = GTK_WINDOW(pSession->pDialog);
        gtk_window_move(pWindow, x, y);
        if (cx > 0 && cy > 0) {
            gtk_window_resize(pWindow, cx, cy);
            pSession->nWidth = cx;
            pSession->nHeight = cy;
        }
        if (hwndInsertAfter == ui::kHwndTopmost) {
            gtk_window_set_keep_above(pWindow, TRUE);
        }
        if (uFlags & ui::kSwpShowWindow) {
            gtk_widget_show(pSession->pDialog);
        }
        return TRUE;
    }

  private:
    // Window handles are only ever the open browser's; anything else is refused, never dereferenced.
    CBrowseSession* BrowseSessionOf(ui::Window hwnd) const {
        return m_pBrowse && hwnd && hwnd == m_pBrowse->pDialog ? m_pBrowse : nullptr;
    }

    CBrowseSession* m_pBrowse = nullptr;
    std::string m_strLastFolder;
};

} // namespace

ui::CUserInterface& ui::PlatformUi() {
    static CGtkUi s_ui;
    return s_ui;
}
