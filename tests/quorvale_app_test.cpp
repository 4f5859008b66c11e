#include "app/quorvale_app.h"

#include "platform/app_framework.h"
#include "platform/paths.h"
#include "tests/fake_ui.h"
#include "tests/test_support.h"

#include <filesystem>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

static void PrintTo(const CString& s, std::ostream* os) {
    *os << testing_support::Quoted(s);
}

namespace {

namespace fs = std::filesystem;
using testing_support::CFakeUi;
using testing_support::COpenFileAnswer;
using testing_support::CTempDir;

// Every open-file dialog of file mode is built with the same settings: an open dialog for one file, no
// default extension, no initial name, no owner, the newer style.
const char kFileDialogLine[] = "RunOpenFileDialog open=1 ext=null name=null flags=0 "
                               "filter=\"subtitles file (*.txt)|*.txt||\" parent=null size=0 vista=1";

const char kCueLine[] = "1 00;00;01;00 00;00;02;15 Hello\r\n";

// Every shell handle given back, and no call made out of turn.
void ExpectNothingLeft(const CFakeUi& fake) {
    EXPECT_EQ(fake.Outstanding(), "");
    EXPECT_TRUE(fake.Problems().empty()) << ::testing::PrintToString(fake.Problems());
}

// The .vtt files under a folder, as paths relative to it with forward slashes.
std::set<std::string> VttFilesUnder(const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".vtt")
            found.insert(fs::relative(entry.path(), folder).generic_string());
    }
    return found;
}

class CQuorvaleAppTest : public ::testing::Test {
  protected:
    // Runs the application as if started with these arguments behind the program's name.
    BOOL Run(const std::vector<CString>& args) {
        std::vector<CString> argv{u"quorvale"};
        argv.insert(argv.end(), args.begin(), args.end());
        CScopedCommandLine commandLine(argv);
        return m_app.InitInstance();
    }

    CFakeUi m_ui;
    ui::CScopedUiOverride m_useFake{m_ui};
    CTempDir m_dir;
    CQuorvaleApp m_app;
};

// --- Run mode

TEST_F(CQuorvaleAppTest, FirstArgumentAloneChoosesTheRunMode) {
    struct Row {
        const char* pszName;
        std::vector<CString> args;
        bool bFileMode;
    };
    const Row rows[] = {
        {"no argument", {}, false},
        {"/file", {u"/file"}, true},
        {"/FILE", {u"/FILE"}, true},
        {"/File", {u"/File"}, true},
        {"/files", {u"/files"}, false},
        {"-file", {u"-file"}, false},
        {"file", {u"file"}, false},
        {"a file dropped on the icon", {u"C:\\Subs\\ep1.txt"}, false},
        {"/file behind another argument", {u"ep1.txt", u"/file"}, false},
        {"empty first argument", {u"", u"/file"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        CFakeUi fake; // cancels both dialogs
        ui::CScopedUiOverride useFake(fake);

        EXPECT_EQ(Run(row.args), FALSE);
        EXPECT_EQ(fake.Count("RunOpenFileDialog"), row.bFileMode ? 1 : 0);
        EXPECT_EQ(fake.Count("BrowseForFolder"), row.bFileMode ? 0 : 1);
        ExpectNothingLeft(fake);
    }
}

TEST_F(CQuorvaleAppTest, AfxWinMainRunsTheApplicationObjectOnce) {
    CScopedCommandLine commandLine({u"quorvale", u"/file"});
    EXPECT_EQ(AfxWinMain(), 0);
    EXPECT_EQ(m_ui.Count("RunOpenFileDialog"), 1);
    EXPECT_EQ(m_ui.Count("BrowseForFolder"), 0);
}

TEST_F(CQuorvaleAppTest, AfxWinMainStopsWhatTheRunRaisesAndReportsAFailure) {
    // A dialog that runs out of memory: the exception unwinds the run, every shell object goes back, and
    // it ends in the framework with a failure status instead of escaping from the entry point.
    struct Row {
        const char* pszName;
        std::vector<CString> args;
    };
    const Row rows[] = {
        {"file mode", {u"quorvale", u"/file"}},
        {"folder mode", {u"quorvale"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        CFakeUi fake;
        ui::CScopedUiOverride useFake(fake);
        fake.m_onOpenFileDialog = [](int) { throw std::bad_alloc(); };
        fake.m_onBrowserOpen = [] { throw std::bad_alloc(); };
        CScopedCommandLine commandLine(row.args);

        int nStatus = 0;
        EXPECT_NO_THROW(nStatus = AfxWinMain());
        EXPECT_NE(nStatus, 0);
        EXPECT_EQ(fake.Outstanding(), "");
    }
}

TEST(CWinAppTest, ApplicationObjectIsForgottenWhenDestroyed) {
    CFakeUi fake;
    ui::CScopedUiOverride useFake(fake);
    {
        CQuorvaleApp app;
        EXPECT_EQ(CWinApp::GetApp(), &app);
    }
    EXPECT_EQ(CWinApp::GetApp(), nullptr);
    // Nothing left to run: a failure status, and no dialog.
    EXPECT_NE(AfxWinMain(), 0);
    EXPECT_TRUE(fake.Log().empty());
}

TEST(CommandLineTest, ArgumentsPastTheEndAreNull) {
    CScopedCommandLine commandLine({u"quorvale", u"/file"});
    EXPECT_EQ(CString(GetCommandLineArgument(0)), u"quorvale");
    EXPECT_EQ(CString(GetCommandLineArgument(1)), u"/file");
    EXPECT_EQ(GetCommandLineArgument(2), nullptr);
    EXPECT_EQ(GetCommandLineArgument(-1), nullptr);
    {
        CScopedCommandLine inner({u"quorvale"});
        EXPECT_EQ(GetCommandLineArgument(1), nullptr);
    }
    EXPECT_EQ(CString(GetCommandLineArgument(1)), u"/file");
}

// --- File mode

TEST_F(CQuorvaleAppTest, FileModeCancelledAtOnceConvertsNothing) {
    testing_support::WriteBytes(m_dir.Path() / "ep1.txt", kCueLine);

    EXPECT_EQ(Run({u"/file"}), FALSE);

    EXPECT_EQ(m_ui.LogText(), kFileDialogLine);
    EXPECT_TRUE(VttFilesUnder(m_dir.Path()).empty());
}

TEST_F(CQuorvaleAppTest, FileModeConvertsEachChoiceBeforeTheNextDialog) {
    fs::create_directory(m_dir.Path() / "season2");
    const fs::path inputs[] = {"ep1.txt", "season2/ep2.txt", "ep3.txt"};
    const fs::path outputs[] = {"ep1.vtt", "season2/ep2.vtt", "ep3.vtt"};
    for (const fs::path& input : inputs) {
        testing_support::WriteBytes(m_dir.Path() / input, kCueLine);
        fs::path chosen = (m_dir.Path() / input).make_preferred();
        m_ui.m_openFileAnswers.push_back(
            {kIdOk, CTempDir::ToCString(chosen.parent_path()), CTempDir::ToCString(chosen.filename())});
    }
    // When dialog n opens, choices 0..n-1 are on disk and no later one is.
    m_ui.m_onOpenFileDialog = [&](int nDialog) {
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(fs::exists(m_dir.Path() / outputs[i]), i < nDialog)
                << "dialog " << nDialog << ", " << outputs[i].generic_string();
        }
    };

    EXPECT_EQ(Run({u"/file"}), FALSE);

    const std::vector<std::string> expectedLog(4, kFileDialogLine);
    EXPECT_EQ(m_ui.Log(), expectedLog);
    EXPECT_EQ(VttFilesUnder(m_dir.Path()), (std::set<std::string>{"ep1.vtt", "ep3.vtt", "season2/ep2.vtt"}));
    std::string vtt = testing_support::ReadBytes(m_dir.Path() / "ep3.vtt");
    EXPECT_EQ(vtt.substr(0, 9), "\xEF\xBB\xBFWEBVTT");
}

TEST_F(CQuorvaleAppTest, FileModeHandsOnAChosenFileThatIsNotATxtFile) {
    // A name typed into the dialog: the subtitle list with the same title is what gets converted.
    testing_support::WriteBytes(m_dir.Path() / "a.mp4", "not a subtitle list");
    testing_support::WriteBytes(m_dir.Path() / "a.txt", kCueLine);
    m_ui.m_openFileAnswers.push_back({kIdOk, m_dir.Str(), u"a.mp4"});

    EXPECT_EQ(Run({u"/FILE"}), FALSE);

    EXPECT_EQ(m_ui.Count("RunOpenFileDialog"), 2);
    EXPECT_EQ(VttFilesUnder(m_dir.Path()), (std::set<std::string>{"a.vtt"}));
    EXPECT_EQ(testing_support::ReadBytes(m_dir.Path() / "a.mp4"), "not a subtitle list");
}

// --- Folder mode

TEST_F(CQuorvaleAppTest, FolderModeShowsOneBrowserWithItsCaption) {
    EXPECT_EQ(Run({}), FALSE);

    // The whole namespace, nothing pre-selected, the default prompt, only folders of the file system.
    ASSERT_EQ(m_ui.BrowseRequests().size(), 1u);
    const testing_support::CBrowseRequest& request = m_ui.BrowseRequests()[0];
    EXPECT_EQ(request.strRoot, "");
    EXPECT_EQ(request.strTitle, u"Open");
    EXPECT_EQ(request.ulFlags, 9u);
    ExpectNothingLeft(m_ui);
    EXPECT_EQ(m_ui.LogText(), "GetMalloc -> 0\n"
                              "BrowseForFolder\n"
                              "browser: initialized\n"
                              "SetWindowCaption \"Browse to the starting folder:\"\n"
                              "GetClientRect -> 1\n"
                              "GetSystemMetrics 0\n"
                              "GetSystemMetrics 1\n"
                              "SetWindowPos -1 760 390 425 360 64\n"
                              "browser: cancelled\n"
                              "ReleaseMalloc malloc1");
}

TEST_F(CQuorvaleAppTest, FolderModeConvertsTheChosenTreeOnly) {
    fs::create_directories(m_dir.Path() / "show" / "season1");
    testing_support::WriteBytes(m_dir.Path() / "outside.txt", kCueLine);
    testing_support::WriteBytes(m_dir.Path() / "show" / "pilot.txt", kCueLine);
    testing_support::WriteBytes(m_dir.Path() / "show" / "season1" / "ep1.txt", kCueLine);
    testing_support::WriteBytes(m_dir.Path() / "show" / "season1" / "notes.md", "# notes");
    const std::set<std::string> kTree{"show/pilot.vtt", "show/season1/ep1.vtt"};

    struct Row {
        const char* pszName;
        bool bConfirms;
        CString strChosen;
        std::set<std::string> converted;
    };
    const Row rows[] = {
        {"cancelled", false, m_dir.Str("show"), {}},
        {"chosen", true, m_dir.Str("show"), kTree},
        // The form in which a drive's root comes back ("D:\", "/"): the separator must not fail the lookup.
        {"chosen with a trailing separator", true, m_dir.Str("show") + kPathSeparator, kTree},
        {"removed before the lookup", true, m_dir.Str("gone"), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        CFakeUi fake;
        ui::CScopedUiOverride useFake(fake);
        fake.m_bBrowseConfirms = row.bConfirms;
        fake.m_chosenPath = row.strChosen;

        EXPECT_EQ(Run({}), FALSE);

        EXPECT_EQ(fake.Count("BrowseForFolder"), 1);
        EXPECT_EQ(fake.Count("RunOpenFileDialog"), 0);
        ExpectNothingLeft(fake);
        EXPECT_EQ(VttFilesUnder(m_dir.Path()), row.converted);
        for (const std::string& vtt : row.converted)
            fs::remove(m_dir.Path() / vtt);
    }
}

} // namespace
