// The platform's own folder browser (GTK, or the Windows shell under Wine) at its boundary with the
// program's browse callback. Needs a window system: run by e2e/backend_test.sh in a private X server.
#include "platform/paths.h"
#include "platform/ui.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct CBrowseScript {
    unsigned uRaiseOn = 0;        // the event whose callback raises an exception
    CString strSelect;            // selected when the browser opens, so that a selection change follows
    std::vector<unsigned> events; // what the callback heard
    int nRaised = 0;
    int nHeardAfterRaising = 0;
};

int RaisingCallback(ui::Window hwnd, unsigned uMsg, intptr_t /*lParam*/, intptr_t lpData) {
    auto* pScript = reinterpret_cast<CBrowseScript*>(lpData);
    pScript->events.push_back(uMsg);
    if (pScript->nRaised > 0)
        pScript->nHeardAfterRaising++;
    if (uMsg == ui::kBffmInitialized) {
        // Sent twice: Wine's browser now and then passes over the first one. The selection change may
        // come at once, nested in this call.
        for (int i = 0; i < 2; i++)
            ui::Ui().SendWindowMessage(hwnd, ui::kBffmSetSelectionW, TRUE,
                                       reinterpret_cast<intptr_t>(pScript->strSelect.c_str()));
    }
    if (uMsg == pScript->uRaiseOn && pScript->nRaised == 0) {
        pScript->nRaised++;
        throw std::runtime_error("raised in the browse callback");
    }
    return 0;
}

// An exception cannot unwind through the window system's own frames (C code, or system DLLs without
// unwind tables): the browser closes and the exception comes out of BrowseForFolder. The next browser
// then opens as usual, so nothing of the broken one is left behind.
TEST(FolderBrowserTest, ExceptionInTheCallbackClosesTheBrowserAndComesOutOfIt) {
    struct Row {
        const char* pszName;
        unsigned uRaiseOn;
    };
    const Row rows[] = {
        {"on opening", ui::kBffmInitialized},
        {"on a selection change", ui::kBffmSelChanged},
        {"on opening, after a selection change raised", ui::kBffmInitialized},
    };
    const CString strHere(std::filesystem::current_path().u16string());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        CBrowseScript script;
        script.uRaiseOn = row.uRaiseOn;
        script.strSelect = strHere;
        std::vector<char16_t> displayName(static_cast<size_t>(kMaxPathChars), u'\0');
        ui::BrowseInfo bi;
        bi.pszDisplayName = displayName.data();
        bi.lpszTitle = u"Open";
        bi.ulFlags = ui::kBifReturnOnlyFsDirs | ui::kBifReturnFsAncestors;
        bi.lpfn = RaisingCallback;
        bi.lParam = reinterpret_cast<intptr_t>(&script);

        EXPECT_THROW(ui::Ui().BrowseForFolder(&bi), std::runtime_error);

        ASSERT_FALSE(script.events.empty());
        EXPECT_EQ(script.events.front(), ui::kBffmInitialized);
        EXPECT_EQ(script.nRaised, 1);
        // Once it has raised, the callback hears nothing more.
        EXPECT_EQ(script.nHeardAfterRaising, 0);
    }
}

} // namespace
