// What the Win32 file layer does beyond the portable tests: Windows name matching, drive roots, the
// read-only attribute, share modes, devices, file identity and system error text.
#include <windows.h>
#undef FindNextFile
#undef GetFileTitle

#include "platform/file_find.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "platform/paths.h"

#include "tests/test_support.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_support::CTempDir;
using testing_support::NamesIn;
using testing_support::ReadBytes;
using testing_support::Utf16ForDisplay;
using testing_support::WriteBytes;

// Every entry but "." and "..", in listing order.
std::vector<CString> ListNames(const CString& strPattern) {
    std::vector<CString> names;
    CFileFind finder;
    if (!finder.FindFile(strPattern)) {
        ADD_FAILURE() << "cannot list " << Utf16ForDisplay(strPattern) << ": " << finder.GetLastError();
        return names;
    }
    BOOL bMore = TRUE;
    while (bMore) {
        bMore = finder.FindNextFile();
        if (!finder.IsDots())
            names.push_back(finder.GetFileName());
    }
    return names;
}

// "C:" for the drive the temporary folders are on, and "Z:" where it exists (Wine's view of "/").
std::vector<CString> DrivesToTry(const CTempDir& dir) {
    std::vector<CString> drives = {dir.Str().Left(2)};
    if (drives[0].CompareNoCase(CString(u"Z:")) != 0 && GetDriveTypeW(L"Z:\\") != DRIVE_NO_ROOT_DIR)
        drives.push_back(CString(u"Z:"));
    return drives;
}

// Clears the read-only attribute again, so that the folder can be removed.
struct CWritableAgain {
    fs::path m_path;
    ~CWritableAgain() { SetFileAttributesW(m_path.c_str(), FILE_ATTRIBUTE_NORMAL); }
};

struct CHandle {
    HANDLE m_h;
    explicit CHandle(HANDLE h) : m_h(h) {}
    ~CHandle() {
        if (m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h);
    }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
};

class Win32FileFindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"notes", "README", "a.txt", "notes.txt"})
            WriteBytes(m_dir.Path() / name, "x");
        fs::create_directory(m_dir.Path() / "Sub");
    }

    CTempDir m_dir;
};

// Windows (and Wine) give these in case-blind order; the listing keeps to code-unit order, as on POSIX.
TEST_F(Win32FileFindTest, StarDotStarListsNamesWithoutADotInCodeUnitOrder) {
    const std::vector<CString> expected = {u"README", u"Sub", u"a.txt", u"notes", u"notes.txt"};
    EXPECT_EQ(expected, ListNames(m_dir.Str() + u"\\*.*"));
}

TEST_F(Win32FileFindTest, NamesMatchWithoutRegardToCase) {
    const struct {
        const char16_t* pattern;
        const char16_t* name;
        bool bDirectory;
    } cases[] = {
        {u"NOTES.TXT", u"notes.txt", false},
        {u"Notes", u"notes", false},
        {u"readme", u"README", false},
        {u"SUB", u"Sub", true},
    };
    for (const auto& c : cases) {
        CFileFind finder;
        ASSERT_TRUE(finder.FindFile(m_dir.Str() + u"\\" + c.pattern)) << Utf16ForDisplay(c.pattern);
        EXPECT_FALSE(finder.FindNextFile());
        // The name as it is stored, not as it was asked for.
        EXPECT_EQ(CString(c.name), finder.GetFileName());
        EXPECT_EQ(m_dir.Str() + u"\\" + c.name, finder.GetFilePath());
        EXPECT_EQ(c.bDirectory, finder.IsDirectory() != FALSE);
    }
}

TEST_F(Win32FileFindTest, RootIsTheFullPathOfThePatternsFolder) {
    struct CurrentFolder {
        fs::path previous = fs::current_path();
        ~CurrentFolder() { fs::current_path(previous); }
    } restore;
    fs::current_path(m_dir.Path() / "Sub");

    std::u16string slashed = m_dir.Str().Str();
    std::replace(slashed.begin(), slashed.end(), u'\\', u'/');
    const CString strRoot = m_dir.Str() + u"\\";
    const struct {
        CString strPattern;
        CString strRoot;
    } cases[] = {
        {m_dir.Str() + u"\\\\*.*", strRoot},         // a folder given with its separator
        {CString(slashed) + u"/*.*", strRoot},       // forward slashes
        {m_dir.Str() + u"\\Sub\\..\\*.*", strRoot},  // dots resolved
        {CString(u"..\\*.*"), strRoot},              // relative to the current folder
        {CString(u"*.*"), m_dir.Str() + u"\\Sub\\"}, // no folder part at all
        {CString(u"..\\notes"), strRoot},
    };
    for (const auto& c : cases) {
        CFileFind finder;
        ASSERT_TRUE(finder.FindFile(c.strPattern)) << Utf16ForDisplay(c.strPattern);
        EXPECT_EQ(c.strRoot, finder.GetRoot()) << Utf16ForDisplay(c.strPattern);
    }
    // A drive root given with its backslash, as the folder browser reports it, gives a doubled one.
    for (const CString& strDrive : DrivesToTry(m_dir)) {
        CFileFind finder;
        ASSERT_TRUE(finder.FindFile(strDrive + u"\\\\*.*")) << Utf16ForDisplay(strDrive);
        EXPECT_EQ(strDrive + u"\\", finder.GetRoot());
    }
}

TEST_F(Win32FileFindTest, DriveRootWithItsSeparatorIsFound) {
    for (const CString& strDrive : DrivesToTry(m_dir)) {
        for (const CString& strPattern : {strDrive + u"\\", strDrive + u"\\\\", strDrive + u"/"}) {
            CFileFind finder;
            ASSERT_TRUE(finder.FindFile(strPattern))
                << Utf16ForDisplay(strPattern) << ": " << finder.GetLastError();
            EXPECT_FALSE(finder.FindNextFile());
            EXPECT_TRUE(finder.IsDirectory());
            EXPECT_FALSE(finder.IsDots());
            EXPECT_EQ(strDrive + u"\\", finder.GetRoot());
            EXPECT_EQ(strDrive + u"\\", finder.GetFilePath());
        }
    }
}

TEST(Win32OutputFileTest, ReadOnlyAttributeRefusesTheTarget) {
    // Made read-only before Create, or between Create and Commit.
    for (bool bBeforeCreate : {true, false}) {
        CTempDir dir;
        const fs::path target = dir.Path() / "a.vtt";
        WriteBytes(target, "keep me");
        CWritableAgain writable{target};
        COutputFile out;
        if (bBeforeCreate) {
            ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
            EXPECT_FALSE(out.Create(dir.Str("a.vtt")));
        } else {
            ASSERT_TRUE(out.Create(dir.Str("a.vtt")));
            ASSERT_TRUE(out.Write("new", 3));
            ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
            EXPECT_FALSE(out.Commit());
        }
        EXPECT_EQ(kErrorTargetReadOnly, out.LastError()) << bBeforeCreate;
        EXPECT_EQ("keep me", ReadBytes(target));
        EXPECT_EQ(std::set<std::string>{"a.vtt"}, NamesIn(dir.Path())) << bBeforeCreate;
    }
}

TEST(Win32OutputFileTest, TargetHeldOpenByAnotherProgramIsKept) {
    CTempDir dir;
    const fs::path target = dir.Path() / "a.vtt";
    WriteBytes(target, "in use");
    COutputFile out;
    ASSERT_TRUE(out.Create(dir.Str("a.vtt")));
    ASSERT_TRUE(out.Write("new", 3));
    {
        // A player that has the file open and lets nobody delete or rename it.
        CHandle other(
            CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(INVALID_HANDLE_VALUE, other.m_h);
        EXPECT_FALSE(out.Commit());
        EXPECT_NE(0u, out.LastError());
    }
    EXPECT_EQ("in use", ReadBytes(target));
    EXPECT_EQ(std::set<std::string>{"a.vtt"}, NamesIn(dir.Path()));
}

TEST(Win32InputFileTest, OpenInputRefusesWritersButNotReaders) {
    CTempDir dir;
    const fs::path path = dir.Path() / "a.txt";
    WriteBytes(path, "subtitle");
    CInputFile input;
    ASSERT_TRUE(input.Open(dir.Str("a.txt")));

    const struct {
        DWORD dwAccess;
        bool bAllowed;
    } cases[] = {
        {GENERIC_WRITE, false},
        {GENERIC_READ | GENERIC_WRITE, false},
        {GENERIC_READ, true},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        CHandle other(CreateFileW(path.c_str(), c.dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
        DWORD dwError = GetLastError();
        EXPECT_EQ(c.bAllowed, other.m_h != INVALID_HANDLE_VALUE) << std::hex << c.dwAccess;
        if (!c.bAllowed) {
            EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), dwError) << std::hex << c.dwAccess;
        }
    }

    // Once closed, the file may be written again.
    input.Close();
    CHandle writer(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_NE(INVALID_HANDLE_VALUE, writer.m_h);
}

TEST(Win32InputFileTest, DevicesAndFoldersAreNotRegularFiles) {
    CTempDir dir;
    fs::create_directory(dir.Path() / "folder.txt");
    for (const CString& strPath : {CString(u"NUL"), CString(u"\\\\.\\NUL"), dir.Str("folder.txt")}) {
        CInputFile input;
        EXPECT_FALSE(input.Open(strPath)) << Utf16ForDisplay(strPath);
        EXPECT_EQ(kErrorNotRegularFile, input.LastError()) << Utf16ForDisplay(strPath);
        EXPECT_FALSE(input.IsOpen());
    }
}

TEST(Win32PathsTest, FolderIdFollowsTheFolderNotItsSpelling) {
    CTempDir dir;
    fs::create_directory(dir.Path() / "Sub");
    fs::create_directory(dir.Path() / "Other");
    CFolderId id;
    ASSERT_TRUE(GetFolderId(dir.Str("Sub"), id));

    std::u16string slashed = dir.Str(u"Sub").Str();
    std::replace(slashed.begin(), slashed.end(), u'\\', u'/');
    for (const CString& strSame :
         {dir.Str() + u"\\SUB", dir.Str() + u"\\Sub\\", dir.Str() + u"\\Other\\..\\Sub", CString(slashed)}) {
        CFolderId same;
        ASSERT_TRUE(GetFolderId(strSame, same)) << Utf16ForDisplay(strSame);
        EXPECT_TRUE(id == same) << Utf16ForDisplay(strSame);
    }
    CFolderId other;
    ASSERT_TRUE(GetFolderId(dir.Str("Other"), other));
    EXPECT_FALSE(id == other);
    ASSERT_TRUE(GetFolderId(dir.Str(), other));
    EXPECT_FALSE(id == other);

    EXPECT_FALSE(GetFolderId(dir.Str("missing"), other));
}

// A link to a folder is a link; the folder it leads to, a plain file and a missing name are not.
TEST(Win32PathsTest, LinksAreToldFromFolders) {
    CTempDir dir;
    fs::create_directory(dir.Path() / "Real");
    testing_support::WriteBytes(dir.Path() / "file.txt", "x");
    if (!CreateSymbolicLinkW(reinterpret_cast<const wchar_t*>(dir.Str("Link").c_str()),
                             reinterpret_cast<const wchar_t*>(dir.Str("Real").c_str()),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        !fs::exists(dir.Path() / "Link")) // Wine 8 says it made the link, but makes nothing
        GTEST_SKIP() << "cannot make links here: error " << GetLastError();
    EXPECT_TRUE(IsLink(dir.Str("Link")));
    for (const char16_t* name : {u"Real", u"file.txt", u"missing"})
        EXPECT_FALSE(IsLink(dir.Str(name))) << Utf16ForDisplay(name);
    CFolderId viaLink, real;
    ASSERT_TRUE(GetFolderId(dir.Str("Link"), viaLink));
    ASSERT_TRUE(GetFolderId(dir.Str("Real"), real));
    EXPECT_TRUE(viaLink == real);
}

TEST(Win32PathsTest, SystemErrorsReadAsOneLineWithoutFullStop) {
    // The last one has no text: it gets a number instead.
    const unsigned long codes[] = {ERROR_FILE_NOT_FOUND,    ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                                   ERROR_SHARING_VIOLATION, ERROR_DISK_FULL,      0x7fff1234};
    for (unsigned long code : codes) {
        std::u16string text = DescribeSystemError(code).Str();
        ASSERT_FALSE(text.empty()) << code;
        EXPECT_EQ(std::u16string::npos, text.find_first_of(u"\r\n")) << Utf16ForDisplay(text);
        EXPECT_NE(u'.', text.back()) << Utf16ForDisplay(text);
        EXPECT_NE(u' ', text.back()) << Utf16ForDisplay(text);
    }
    EXPECT_EQ(CString(u"not a regular file"), DescribeSystemError(kErrorNotRegularFile));
    EXPECT_EQ(CString(u"the file is read-only"), DescribeSystemError(kErrorTargetReadOnly));
}

TEST(Win32PathsTest, PathForDisplayIsUtf8) {
    const struct {
        std::u16string path;
        std::string utf8;
    } cases[] = {
        {u"C:\\a\\b.txt", "C:\\a\\b.txt"},
        {u"C:\\caf\u00e9\\\u4e2d.txt", "C:\\caf\xC3\xA9\\\xE4\xB8\xAD.txt"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        // An unpaired surrogate, legal in a Windows name, shows as U+FFFD.
        {std::u16string(u"a") + char16_t(0xD800) + u"b", "a\xEF\xBF\xBD"
                                                         "b"},
        {u"", ""},
    };
    for (const auto& c : cases)
        EXPECT_BYTES_EQ(c.utf8, PathForDisplay(CString(c.path)));
}

} // namespace
