/*
 * Tests drive CDirDialog::ShowBrowser against a CFakeUi that logs each window-system call, then
 * compare that log, the recorded browse request and the dialog's fields with expected values. Each
 * test sets some of the start folder, root, caption, prompt and status flag, scripts the fake
 * (allocator and desktop results, selections, confirm or cancel, chosen path) and calls
 * ShowBrowser once. The checks cover how the start folder is cleaned, what the request carries,
 * the order of steps on opening, how selection changes reach an overridable hook, and that every
 * handle the program owns goes back, in order, on success and on each failure.
 */
#include "app/dir_dialog.h"

#include "platform/paths.h"
#include "tests/fake_ui.h"
#include "tests/test_support.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Lets gtest print CString values as quoted, readable text in failure messages, so a mismatched
// path shows its characters.
static void PrintTo(const CString& s, std::ostream* os) {
    *os << testing_support::Quoted(s);
}

namespace {

using testing_support::CFakeUi;
using testing_support::Quoted;

// The lines the browser's opening produces with the fake's default screen (1920 x 1080) and client
// (400 x 300), when neither a start folder nor a caption is set.
const char kPlacementLines[] = "GetClientRect -> 1\n"
                               "GetSystemMetrics 0\n"
                               "GetSystemMetrics 1\n"
                               "SetWindowPos -1 760 390 425 360 64";

// A picker whose hook writes into the log, disables OK for a selection without a file-system path and
// otherwise proposes a status line.
class CHookedDirDialog : public CDirDialog {
  public:
    // Holds a reference, so the fake must outlive the dialog; the test that uses this class
    // declares its fake first.
    explicit CHookedDirDialog(CFakeUi& fake) : m_fake(fake) {}

    // Gets an empty string for a selection without a file-system path, since the fake's
    // GetPathFromIDList then writes only a terminator. Returning FALSE leaves the status text
    // untouched, so the expected logs show "" sent for such a selection.
    BOOL OnSelectionChanged(const char16_t* pszPath, CString& strStatusText) override {
        // Logged before deciding, so the expected logs show the order: path lookup, hook, status
        // message, then the message carrying the hook's answer.
        m_fake.Note("OnSelectionChanged " + Quoted(pszPath) + " status " + Quoted(strStatusText));
        if (pszPath[0] == u'\0')
            return FALSE;
        // With "C:\\Films" this gives "Convert C:\\Films", which the status-line row expects to
        // see sent to the browser.
        strStatusText = CString(u"Convert ") + pszPath;
        return TRUE;
    }

  private:
    CFakeUi& m_fake;
};

class CDirDialogTest : public ::testing::Test {
  protected:
    // Checks the fixture's own fake: no program-owned handle still live, and no misuse recorded
    // such as a wrong window, an unknown handle or a second release.
    void ExpectNothingLeft() {
        EXPECT_EQ(m_ui.Outstanding(), "");
        EXPECT_TRUE(m_ui.Problems().empty()) << ::testing::PrintToString(m_ui.Problems());
    }

    // Declared before m_useFake, so it is built first and destroyed last, outliving the override
    // that refers to it.
    CFakeUi m_ui;
    ui::CScopedUiOverride m_useFake{m_ui};
};

// --- Start folder

TEST_F(CDirDialogTest, StartFolderLosesTrailingBlanksThenOneSeparator) {
    struct Row {
        const char16_t* pszStart;
        const char16_t* pszCleaned;
    };
    // Trailing spaces, tabs, CR and LF go first, then at most one separator, backslash or slash. A
    // blank before the separator therefore stays ("C:\\Films \\" keeps its space), a doubled
    // separator loses only one, and a lone separator or blanks leave nothing.
    const Row rows[] = {
        {u"C:\\Films", u"C:\\Films"},
        {u"C:\\Films\\  ", u"C:\\Films"},
        {u"C:\\Films \\", u"C:\\Films "},
        {u"C:\\Films\\\\", u"C:\\Films\\"},
        {u"/home/ann/films/", u"/home/ann/films"},
        {u"/home/ann/films/\t\r\n", u"/home/ann/films"},
        {u"\\", u""},
        {u"   ", u""},
        {u"", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing_support::Utf16ForDisplay(row.pszStart));
        // 0 lets the browser open; -1 leaves no allocator, so ShowBrowser returns before any
        // browser exists.
        for (long nGetMallocResult : {0L, -1L}) {
            // The clean-up comes first, so also a picker whose shell fails leaves it cleaned.
            CFakeUi fake;
            ui::CScopedUiOverride useFake(fake);
            fake.m_nGetMallocResult = nGetMallocResult;
            CDirDialog dlg;
            dlg.m_strStartFolder = row.pszStart;

            EXPECT_EQ(dlg.ShowBrowser(), FALSE);

            EXPECT_EQ(dlg.m_strStartFolder, row.pszCleaned);
            // Pre-selected only when something is left, with exactly what is left.
            bool bSelects = row.pszCleaned[0] && nGetMallocResult == 0;
            // Message 1127 carries the pre-selection; the second count also pins its wParam to 1
            // and its text to exactly the cleaned folder.
            EXPECT_EQ(fake.Count("SendWindowMessage 1127"), bSelects ? 1 : 0);
            EXPECT_EQ(fake.Count("SendWindowMessage 1127 1 " + Quoted(row.pszCleaned)), bSelects ? 1 : 0);
            EXPECT_EQ(fake.Outstanding(), "");
        }
    }
}

// --- The request

TEST_F(CDirDialogTest, RequestCarriesFlagsPromptAndThePicker) {
    struct Row {
        BOOL bShowStatus;
        const char16_t* pszPrompt;
        unsigned ulFlags;
        const char16_t* pszTitle;
    };
    // The prompt becomes the title, an empty prompt gives "Open", and turning on the status line
    // adds 4 to the flags (9 becomes 13).
    const Row rows[] = {
        {FALSE, u"", 9, u"Open"},
        {TRUE, u"", 13, u"Open"},
        {FALSE, u"Pick the subtitles folder", 9, u"Pick the subtitles folder"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ulFlags);
        CFakeUi fake;
        ui::CScopedUiOverride useFake(fake);
        CDirDialog dlg;
        dlg.m_bShowStatus = row.bShowStatus;
        dlg.m_strPrompt = row.pszPrompt;

        EXPECT_EQ(dlg.ShowBrowser(), FALSE);

        ASSERT_EQ(fake.BrowseRequests().size(), 1u);
        const testing_support::CBrowseRequest& request = fake.BrowseRequests()[0];
        EXPECT_EQ(request.ulFlags, row.ulFlags);
        EXPECT_EQ(request.strTitle, row.pszTitle);
        EXPECT_EQ(request.hwndOwner, nullptr);
        EXPECT_EQ(request.strRoot, "");
        EXPECT_EQ(request.lpfn, &CDirDialog::BrowseCallbackProc);
        // BrowseCallbackProc receives this value back on every notification, which is the dialog's
        // own address.
        EXPECT_EQ(request.lParam, reinterpret_cast<intptr_t>(&dlg));
        EXPECT_TRUE(request.bHasDisplayBuffer);
    }
}

// --- Opening the browser

TEST_F(CDirDialogTest, OpeningSelectsTheStartFolderThenSetsTheCaptionThenPlaces) {
    struct Row {
        const char16_t* pszStart;
        const char16_t* pszCaption;
        std::string strExpected;
    };
    const std::string kPlacement = kPlacementLines;
    // The start folder is sent already cleaned ("C:\\Films\\" arrives as "C:\\Films"), the caption
    // only when non-empty, and placement always last.
    const Row rows[] = {
        {u"", u"", kPlacement},
        {u"", u"Browse to the starting folder:",
         "SetWindowCaption \"Browse to the starting folder:\"\n" + kPlacement},
        {u"C:\\Films\\", u"", "SendWindowMessage 1127 1 \"C:\\Films\"\n" + kPlacement},
        {u"/srv/films", u"Films",
         "SendWindowMessage 1127 1 \"/srv/films\"\nSetWindowCaption \"Films\"\n" + kPlacement},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.strExpected);
        CFakeUi fake;
        ui::CScopedUiOverride useFake(fake);
        CDirDialog dlg;
        dlg.m_strStartFolder = row.pszStart;
        dlg.m_strCaption = row.pszCaption;

        dlg.ShowBrowser();

        // The section runs from "browser: initialized" up to the next "browser:" line, so it holds
        // exactly what the callback did on opening.
        EXPECT_EQ(fake.LogSection("browser: initialized", "browser:"),
                  "browser: initialized\n" + row.strExpected);
    }
}

TEST_F(CDirDialogTest, PlacementCentresTheClientSizedRectangle) {
    struct Row {
        int nScreenWidth, nScreenHeight;
        ui::Rect client;
        bool bClientRectFails;
        const char* pszSetWindowPos;
    };
    // Expected x is (screen width minus client width) / 2 and y likewise, while the size is the
    // client size plus 25 wide and 60 high: 1920 x 1080 with a 400 x 300 client gives x 760, y
    // 390, size 425 x 360.
    const Row rows[] = {
        {1920, 1080, {0, 0, 400, 300}, false, "SetWindowPos -1 760 390 425 360 64"},
        // The halving truncates toward zero: -77 / 2 is -38.
        {1024, 768, {0, 0, 1101, 300}, false, "SetWindowPos -1 -38 234 1126 360 64"},
        {100, 100, {0, 0, 50, 301}, false, "SetWindowPos -1 25 -100 75 361 64"},
        // Only the size of the client rectangle counts, not where it starts.
        {1920, 1080, {10, 20, 410, 320}, false, "SetWindowPos -1 760 390 425 360 64"},
        // An unreadable client rectangle counts as 0 x 0.
        {1920, 1080, {0, 0, 400, 300}, true, "SetWindowPos -1 960 540 25 60 64"},
        {1025, 767, {0, 0, 0, 0}, true, "SetWindowPos -1 512 383 25 60 64"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszSetWindowPos);
        CFakeUi fake;
        ui::CScopedUiOverride useFake(fake);
        fake.m_nScreenWidth = row.nScreenWidth;
        fake.m_nScreenHeight = row.nScreenHeight;
        fake.m_clientRect = row.client;
        fake.m_bClientRectFails = row.bClientRectFails;
        CDirDialog dlg;

        dlg.ShowBrowser();

        EXPECT_EQ(fake.Count("SetWindowPos"), 1);
        EXPECT_EQ(fake.Count(row.pszSetWindowPos), 1) << fake.LogText();
        // Every placement call is checked against the open browser window, so an empty problem
        // list means each went there.
        EXPECT_TRUE(fake.Problems().empty());
    }
}

// --- Selection changes

TEST_F(CDirDialogTest, EverySelectionChangeAsksTheHookAndPassesItsAnswerOn) {
    struct Row {
        const char* pszName;
        bool bHooked;
        BOOL bShowStatus;
        std::string strExpected;
    };
    // The plain dialog sends 1 with message 1125 for both selections, even the one without a path;
    // message 1128 with the status text goes out only when m_bShowStatus is set, and always before
    // 1125.
    const Row rows[] = {
        {"own hook, no status line", false, FALSE,
         "browser: selection changed to selection1\n"
         "GetPathFromIDList selection1 -> 1\n"
         "SendWindowMessage 1125 0 1\n"
         "browser: selection changed to selection2\n"
         "GetPathFromIDList selection2 -> 0\n"
         "SendWindowMessage 1125 0 1"},
        {"own hook, status line", false, TRUE,
         "browser: selection changed to selection1\n"
         "GetPathFromIDList selection1 -> 1\n"
         "SendWindowMessage 1128 0 \"\"\n"
         "SendWindowMessage 1125 0 1\n"
         "browser: selection changed to selection2\n"
         "GetPathFromIDList selection2 -> 0\n"
         "SendWindowMessage 1128 0 \"\"\n"
         "SendWindowMessage 1125 0 1"},
        {"derived hook, no status line", true, FALSE,
         "browser: selection changed to selection1\n"
         "GetPathFromIDList selection1 -> 1\n"
         "OnSelectionChanged \"C:\\Films\" status \"\"\n"
         "SendWindowMessage 1125 0 1\n"
         "browser: selection changed to selection2\n"
         "GetPathFromIDList selection2 -> 0\n"
         "OnSelectionChanged \"\" status \"\"\n"
         "SendWindowMessage 1125 0 0"},
        {"derived hook, status line", true, TRUE,
         "browser: selection changed to selection1\n"
         "GetPathFromIDList selection1 -> 1\n"
         "OnSelectionChanged \"C:\\Films\" status \"\"\n"
         "SendWindowMessage 1128 0 \"Convert C:\\Films\"\n"
         "SendWindowMessage 1125 0 1\n"
         "browser: selection changed to selection2\n"
         "GetPathFromIDList selection2 -> 0\n"
         "OnSelectionChanged \"\" status \"\"\n"
         "SendWindowMessage 1128 0 \"\"\n"
         "SendWindowMessage 1125 0 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        CFakeUi fake;
        ui::CScopedUiOverride useFake(fake);
        // A folder of the file system, then a virtual one (say, the Control Panel).
        fake.m_selections = {CString(u"C:\\Films"), std::nullopt};
        CHookedDirDialog hooked(fake);
        CDirDialog plain;
        // Both dialogs exist in every row; the reference picks which one browses, so the same
        // checks cover the base class and the override.
        CDirDialog& dlg = row.bHooked ? hooked : plain;
        dlg.m_bShowStatus = row.bShowStatus;

        EXPECT_EQ(dlg.ShowBrowser(), FALSE);

        // The section stops at "browser: cancelled", since the fake cancels unless told to
        // confirm.
        EXPECT_EQ(fake.LogSection("browser: selection", "browser: cancelled"), row.strExpected);
        EXPECT_TRUE(fake.Problems().empty()) << ::testing::PrintToString(fake.Problems());
    }
}

// --- Results

TEST_F(CDirDialogTest, ChosenFolderGivesItsPathAndIcon) {
    struct Row {
        const char16_t* pszDisplayName;
        CString strPath;
    };
    // The fake writes the display name into the request's buffer; these rows check that
    // m_strSelectedPath comes from the chosen item's path instead.
    const Row rows[] = {
        {u"Films", u"C:\\Users\\ann\\Films"},
        // The display name is longer than the path: nothing of it may be left behind.
        {u"A rather long display name for a short path", u"D:\\x"},
        // A drive's root keeps its separator.
        {u"Local Disk (D:)", u"D:\\"},
        {u"deep", CString(u"C:\\") + CString(std::u16string(255, u'd'))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing_support::Utf16ForDisplay(row.strPath));
        CFakeUi fake;
        ui::CScopedUiOverride useFake(fake);
        fake.m_bBrowseConfirms = true;
        fake.m_strChosenDisplayName = row.pszDisplayName;
        fake.m_nChosenImage = 7;
        fake.m_chosenPath = row.strPath;
        CDirDialog dlg;
        // A stale value from before the call must be replaced, not kept or appended to.
        dlg.m_strSelectedPath = u"left over from an earlier run";

        EXPECT_EQ(dlg.ShowBrowser(), TRUE);

        EXPECT_EQ(dlg.m_strSelectedPath, row.strPath);
        // Comes from the iImage the fake writes into the request after the choice.
        EXPECT_EQ(dlg.m_nImageIndex, 7);
        EXPECT_EQ(fake.LogSection("browser: chose"), "browser: chose chosen1\n"
                                                     "GetPathFromIDList chosen1 -> 1\n"
                                                     "FreeItemList chosen1\n"
                                                     "ReleaseMalloc malloc1");
        EXPECT_EQ(fake.Outstanding(), "");
        EXPECT_TRUE(fake.Problems().empty()) << ::testing::PrintToString(fake.Problems());
    }
}

TEST_F(CDirDialogTest, RootFolderBecomesTheRootOfTheTree) {
    m_ui.m_bBrowseConfirms = true;
    m_ui.m_chosenPath = CString(u"C:\\Subs\\Season 1");
    CDirDialog dlg;
    dlg.m_strRootFolder = u"C:\\Subs";

    EXPECT_EQ(dlg.ShowBrowser(), TRUE);

    EXPECT_EQ(dlg.m_strSelectedPath, u"C:\\Subs\\Season 1");
    ASSERT_EQ(m_ui.BrowseRequests().size(), 1u);
    // "root1" labels the first item list ParseDisplayName handed out, so the parsed root reached
    // the request unchanged.
    EXPECT_EQ(m_ui.BrowseRequests()[0].strRoot, "root1");
    EXPECT_EQ(m_ui.LogSection("GetMalloc", "BrowseForFolder"), "GetMalloc -> 0\n"
                                                               "GetDesktopFolder -> 0\n"
                                                               "ParseDisplayName \"C:\\Subs\" -> 0");
    // Item lists first, with the allocator still there to free them.
    EXPECT_EQ(m_ui.LogSection("FreeItemList"), "FreeItemList chosen1\n"
                                               "FreeItemList root1\n"
                                               "ReleaseFolder desktop1\n"
                                               "ReleaseMalloc malloc1");
    ExpectNothingLeft();
}

TEST_F(CDirDialogTest, RootIsIgnoredWithoutTheDesktopFolder) {
    // A negative result leaves no desktop folder; the dialog then browses without a root instead
    // of failing.
    m_ui.m_nGetDesktopFolderResult = -1;
    m_ui.m_bBrowseConfirms = true;
    m_ui.m_chosenPath = CString(u"E:\\Subs");
    CDirDialog dlg;
    dlg.m_strRootFolder = u"C:\\Subs";

    EXPECT_EQ(dlg.ShowBrowser(), TRUE);

    EXPECT_EQ(m_ui.Count("ParseDisplayName"), 0);
    ASSERT_EQ(m_ui.BrowseRequests().size(), 1u);
    EXPECT_EQ(m_ui.BrowseRequests()[0].strRoot, "");
    ExpectNothingLeft();
}

TEST_F(CDirDialogTest, EveryFailureAnswersFalseAndGivesEverythingBack) {
    // "C:\\" plus kMaxPathChars - 4 letters is kMaxPathChars - 1 units, the most that fits beside
    // the terminator.
    const CString kLongestRoot = CString(u"C:\\") + CString(std::u16string(kMaxPathChars - 4, u'r'));
    struct Row {
        const char* pszName;
        // Each setUp scripts one failure on the row's fresh fake or dialog before ShowBrowser
        // runs.
        std::function<void(CFakeUi&, CDirDialog&)> setUp;
        bool bBrowserShown;
    };
    const Row rows[] = {
        {"no shell allocator", [](CFakeUi& fake, CDirDialog&) { fake.m_nGetMallocResult = -2147467259L; },
         false},
        // Only 0 is success; an allocator handed out with another code goes back all the same.
        {"allocator with a code that is not 0",
         [](CFakeUi& fake, CDirDialog&) { fake.m_nGetMallocResult = 1; }, false},
        {"root that does not parse",
         [](CFakeUi& fake, CDirDialog& dlg) {
             // A negative parse result leaves no root item list; the desktop folder and the
             // allocator must still go back.
             fake.m_nParseDisplayNameResult = -2147024894L;
             dlg.m_strRootFolder = u"C:\\Nowhere";
         },
         false},
        // Cutting the root to fit the parse buffer would root the tree somewhere else.
        {"root too long for the parse buffer",
         [&](CFakeUi&, CDirDialog& dlg) { dlg.m_strRootFolder = kLongestRoot + u"x"; }, false},
        {"cancelled", [](CFakeUi&, CDirDialog&) {}, true},
        {"cancelled under a root", [](CFakeUi&, CDirDialog& dlg) { dlg.m_strRootFolder = u"C:\\Subs"; },
         true},
        {"chosen item without a file-system path",
         [](CFakeUi& fake, CDirDialog& dlg) {
             fake.m_bBrowseConfirms = true;
             // The browser confirms an item with no path: ShowBrowser answers FALSE yet must still
             // free that item list, the root and the folder.
             fake.m_chosenPath = std::nullopt;
             dlg.m_strRootFolder = u"C:\\Subs";
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        CFakeUi fake;
        ui::CScopedUiOverride useFake(fake);
        CDirDialog dlg;
        row.setUp(fake, dlg);

        EXPECT_EQ(dlg.ShowBrowser(), FALSE);

        // Failures found before browsing must not open the browser; a cancel and a path-less
        // choice open it once.
        EXPECT_EQ(fake.Count("BrowseForFolder"), row.bBrowserShown ? 1 : 0);
        // Empty means every allocator, folder and item list the program owned went back on this
        // failure path.
        EXPECT_EQ(fake.Outstanding(), "") << fake.LogText();
        EXPECT_TRUE(fake.Problems().empty()) << ::testing::PrintToString(fake.Problems());
    }

    // The longest root that fits is parsed whole.
    m_ui.m_bBrowseConfirms = true;
    m_ui.m_chosenPath = kLongestRoot;
    CDirDialog dlg;
    dlg.m_strRootFolder = kLongestRoot;
    EXPECT_EQ(dlg.ShowBrowser(), TRUE);
    // The whole path reaches ParseDisplayName, not a shortened copy.
    EXPECT_EQ(m_ui.Count("ParseDisplayName " + Quoted(kLongestRoot) + " -> 0"), 1);
    ExpectNothingLeft();
}

} // namespace
