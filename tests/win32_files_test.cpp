// What the Win32 file layer does beyond the portable tests: Windows name matching, drive roots, the
// read-only attribute, share modes, devices, file identity and system error text; and, through a
// recording of the calls it makes, the path forms and flags it hands the system, which Wine reads more
// leniently than Windows does (long paths, names ending in a dot or a space, Vista's listing).
#include <windows.h>
#undef FindNextFile
#undef GetFileTitle

#include "platform/file_find.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/win32/file_calls_win32.h"

#include "convert/convert_folder.h"
#include "tests/test_support.h"

#include <algorithm>
#include <filesystem>
#include <map>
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
    const struct {
        CString strPath;
        unsigned long nError;
    } cases[] = {
        {CString(u"NUL"), kErrorDeviceName},
        {CString(u"\\\\.\\NUL"), kErrorDeviceName},
        {dir.Str("folder.txt"), kErrorNotRegularFile},
    };
    for (const auto& c : cases) {
        CInputFile input;
        EXPECT_FALSE(input.Open(c.strPath)) << Utf16ForDisplay(c.strPath);
        EXPECT_EQ(c.nError, input.LastError()) << Utf16ForDisplay(c.strPath);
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

// ---------------------------------------------------------------- the calls the layer makes

struct CCall {
    std::string strName;
    std::wstring path;
    DWORD dwFlags = 0;       // the info level and the flags of a listing; share mode of a create; attributes
    DWORD dwMore = 0;        // the creation disposition; the listing's flags
    DWORD dwCreateFlags = 0; // the flags and attributes of a create
};

// Puts recorders in place of the layer's file calls for its lifetime. Each records what it was given
// and then makes the system's call, unless m_bVistaListing makes it refuse what Vista refuses, or the
// path is one of m_links: those answer as a link of that reparse tag would, without the system (which
// here cannot make links).
class CRecordedCalls {
  public:
    CRecordedCalls() : m_saved(FileCalls()) {
        s_pThis = this;
        FileCalls() = {FindFirst, FindNext, FindClose, GetAttributes, SetAttributes, Create, Move, Delete};
    }
    ~CRecordedCalls() {
        FileCalls() = m_saved;
        s_pThis = nullptr;
    }
    CRecordedCalls(const CRecordedCalls&) = delete;
    CRecordedCalls& operator=(const CRecordedCalls&) = delete;

    std::vector<CCall> m_calls;
    bool m_bVistaListing = false;
    std::map<std::wstring, DWORD> m_links; // "\\?\" path, reparse tag

    std::vector<CCall> Named(const std::string& strName) const {
        std::vector<CCall> found;
        for (const CCall& call : m_calls) {
            if (call.strName == strName)
                found.push_back(call);
        }
        return found;
    }

  private:
    static void Record(const char* pszName, LPCWSTR pszPath, DWORD dwFlags = 0, DWORD dwMore = 0,
                       DWORD dwCreateFlags = 0) {
        s_pThis->m_calls.push_back({pszName, pszPath ? pszPath : L"", dwFlags, dwMore, dwCreateFlags});
    }
    static HANDLE WINAPI FindFirst(LPCWSTR pszPath, FINDEX_INFO_LEVELS level, LPVOID pData,
                                   FINDEX_SEARCH_OPS op, LPVOID pFilter, DWORD dwFlags) {
        Record("FindFirstFileExW", pszPath, level, dwFlags);
        if (auto it = s_pThis->m_links.find(pszPath); it != s_pThis->m_links.end()) {
            auto* pFound = static_cast<WIN32_FIND_DATAW*>(pData);
            *pFound = {};
            pFound->dwFileAttributes = kLinkAttributes;
            pFound->dwReserved0 = it->second;
            return kLinkFind;
        }
        if (s_pThis->m_bVistaListing && (level != FindExInfoStandard || dwFlags != 0)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        return s_pThis->m_saved.pFindFirstFileExW(pszPath, level, pData, op, pFilter, dwFlags);
    }
    static BOOL WINAPI FindNext(HANDLE hFind, LPWIN32_FIND_DATAW pData) {
        return s_pThis->m_saved.pFindNextFileW(hFind, pData);
    }
    static BOOL WINAPI FindClose(HANDLE hFind) {
        return hFind == kLinkFind || s_pThis->m_saved.pFindClose(hFind);
    }
    static DWORD WINAPI GetAttributes(LPCWSTR pszPath) {
        Record("GetFileAttributesW", pszPath);
        if (s_pThis->m_links.count(pszPath))
            return kLinkAttributes;
        return s_pThis->m_saved.pGetFileAttributesW(pszPath);
    }
    static BOOL WINAPI SetAttributes(LPCWSTR pszPath, DWORD dwAttributes) {
        Record("SetFileAttributesW", pszPath, dwAttributes);
        return s_pThis->m_saved.pSetFileAttributesW(pszPath, dwAttributes);
    }
    static HANDLE WINAPI Create(LPCWSTR pszPath, DWORD dwAccess, DWORD dwShare,
                                LPSECURITY_ATTRIBUTES pSecurity, DWORD dwDisposition, DWORD dwFlags,
                                HANDLE hTemplate) {
        Record("CreateFileW", pszPath, dwShare, dwDisposition, dwFlags);
        return s_pThis->m_saved.pCreateFileW(pszPath, dwAccess, dwShare, pSecurity, dwDisposition, dwFlags,
                                             hTemplate);
    }
    static BOOL WINAPI Move(LPCWSTR pszFrom, LPCWSTR pszTo, DWORD dwFlags) {
        Record("MoveFileExW", pszFrom, dwFlags);
        Record("MoveFileExW to", pszTo, dwFlags);
        return s_pThis->m_saved.pMoveFileExW(pszFrom, pszTo, dwFlags);
    }
    static BOOL WINAPI Delete(LPCWSTR pszPath) {
        Record("DeleteFileW", pszPath);
        return s_pThis->m_saved.pDeleteFileW(pszPath);
    }

    static constexpr DWORD kLinkAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    static inline const HANDLE kLinkFind = reinterpret_cast<HANDLE>(0x4C4E4B);

    static CRecordedCalls* s_pThis;
    CFileCalls m_saved;
};

CRecordedCalls* CRecordedCalls::s_pThis = nullptr;

std::wstring Wide(const CString& s) {
    return std::wstring(W(s));
}

bool StartsWith(const std::wstring& s, const std::wstring& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Everything a walk reports, in the words quorvale-convert prints.
struct CRecordingObserver : CConvertObserver {
    std::vector<CString> converted; // input paths
    std::vector<CString> outputs;
    std::vector<std::pair<CString, CString>> failures;   // path, reason
    std::vector<std::pair<CString, CString>> passedOver; // path, reason
    std::vector<CString> linksSkipped;
    std::vector<CString> fileLinksSkipped;
    void OnConverted(const CFileReport& report) override {
        converted.push_back(report.strInput);
        outputs.push_back(report.strOutput);
    }
    void OnFailure(const CString& /*strVerb*/, const CString& strPath, const CString& strReason) override {
        failures.emplace_back(strPath, strReason);
    }
    void OnPassedOver(const CString& strPath, const CString& strReason) override {
        passedOver.emplace_back(strPath, strReason);
    }
    void OnLinkSkipped(const CString& strPath) override { linksSkipped.push_back(strPath); }
    void OnFileLinkSkipped(const CString& strPath) override { fileLinksSkipped.push_back(strPath); }
};

// Creates a file or folder by the "\\?\" form, which takes any name and length; false where the system
// (Wine, say) will not make it.
bool MakeRaw(const std::wstring& path, bool bFolder,
             std::string_view content = "00;00;01;00 00;00;02;00 hi\n") {
    std::wstring raw = L"\\\\?\\" + path;
    if (bFolder)
        return CreateDirectoryW(raw.c_str(), nullptr) != FALSE;
    CHandle file(
        CreateFileW(raw.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.m_h == INVALID_HANDLE_VALUE)
        return false;
    DWORD dwWritten = 0;
    return WriteFile(file.m_h, content.data(), static_cast<DWORD>(content.size()), &dwWritten, nullptr) &&
           dwWritten == content.size();
}

bool ExistsRaw(const std::wstring& path) {
    return GetFileAttributesW((L"\\\\?\\" + path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Removes what MakeRaw made, deepest first, by the "\\?\" form: the ordinary form may not reach it.
void RemoveRaw(const std::vector<std::wstring>& paths) {
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        std::wstring raw = L"\\\\?\\" + *it;
        if (!DeleteFileW(raw.c_str()))
            RemoveDirectoryW(raw.c_str());
    }
}

TEST(Win32PathFormTest, ExtendedFormIsBuiltFromTheFullPath) {
    const struct {
        const char16_t* path;
        const char16_t* extended;
    } cases[] = {
        {u"C:\\subs\\ep1.txt", u"\\\\?\\C:\\subs\\ep1.txt"},
        {u"c:/subs//season 1/./x/../ep1.txt", u"\\\\?\\c:\\subs\\season 1\\ep1.txt"},
        {u"C:\\subs\\", u"\\\\?\\C:\\subs\\"},
        {u"C:\\", u"\\\\?\\C:\\"},
        {u"C:\\..\\..\\a", u"\\\\?\\C:\\a"},
        {u"\\\\server\\share\\subs\\ep1.txt", u"\\\\?\\UNC\\server\\share\\subs\\ep1.txt"},
        {u"//server/share/subs/../ep1.txt", u"\\\\?\\UNC\\server\\share\\ep1.txt"},
        {u"\\\\server\\share\\..\\x", u"\\\\?\\UNC\\server\\share\\x"},
        {u"\\\\server\\share\\", u"\\\\?\\UNC\\server\\share\\"},
        {u"\\\\server\\share", u"\\\\?\\UNC\\server\\share"},
        // the system's own resolution would trim these; in this form they reach the file system
        {u"C:\\dots.\\space \\ep1.txt", u"\\\\?\\C:\\dots.\\space \\ep1.txt"},
        {u"C:\\subs\\ep1.", u"\\\\?\\C:\\subs\\ep1."},
        // already raw
        {u"\\\\?\\C:\\x\\..\\y", u"\\\\?\\C:\\x\\..\\y"},
        {u"\\\\.\\NUL", u"\\\\.\\NUL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CString(c.extended), ExtendedPathOf(CString(c.path))) << Utf16ForDisplay(c.path);

    // A relative path is made full from the current folder.
    CTempDir dir;
    struct CurrentFolder {
        fs::path previous = fs::current_path();
        ~CurrentFolder() { fs::current_path(previous); }
    } restore;
    fs::current_path(dir.Path());
    EXPECT_EQ(CString(u"\\\\?\\") + dir.Str() + u"\\a\\b.txt", ExtendedPathOf(CString(u"a\\b.txt")));
    EXPECT_EQ(dir.Str() + u"\\a\\b.txt", FullPathOf(CString(u".\\a\\b.txt")));
}

TEST(Win32PathFormTest, DeviceNamesWithAnyExtension) {
    const struct {
        const char16_t* name;
        bool bDevice;
    } cases[] = {
        {u"CON", true},          {u"con.txt", true},
        {u"Nul.Tar.gz", true},   {u"aux .txt", true},
        {u"PRN", true},          {u"COM1.txt", true},
        {u"lpt9", true},         {u"C:\\subs\\nul.txt", true},
        {u"COM0.txt", false},    {u"LPT10", false},
        {u"CONSOLE.txt", false}, {u"xnul.txt", false},
        {u"nul_notes", false},   {u"C:\\nul\\a.txt", false},
        {u".nul", false},        {u"COM.txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bDevice, IsDeviceName(CString(c.name))) << Utf16ForDisplay(c.name);
    EXPECT_EQ(CString(u"a device name, not a file"), DescribeSystemError(kErrorDeviceName));
}

// Folders of 60 "d"s, one inside the other below base, down to twice MAX_PATH: the deepest of them.
std::wstring DeepPathBelow(const std::wstring& base) {
    std::wstring path = base;
    while (path.size() < 2 * MAX_PATH)
        path += L"\\" + std::wstring(60, L'd');
    return path;
}

// Makes the folders of DeepPathBelow(base), each added to made; false where one cannot be made.
bool MakeDeepTree(const std::wstring& base, std::wstring& deepest, std::vector<std::wstring>& made) {
    deepest = DeepPathBelow(base);
    for (size_t nSep = deepest.find(L'\\', base.size() + 1);; nSep = deepest.find(L'\\', nSep + 1)) {
        std::wstring folder = deepest.substr(0, nSep);
        if (!MakeRaw(folder, true))
            return false;
        made.push_back(folder);
        if (nSep == std::wstring::npos)
            return true;
    }
}

// A tree deeper than MAX_PATH: every call goes out in the "\\?\" form, the files are converted, and the
// reports keep the ordinary form.
TEST(Win32PathFormTest, DeepTreeConvertsByTheExtendedForm) {
    CTempDir dir;
    const std::wstring base = Wide(dir.Str());
    std::vector<std::wstring> made;
    std::wstring folder;
    ASSERT_TRUE(MakeDeepTree(base, folder, made));
    ASSERT_TRUE(MakeRaw(folder + L"\\ep1.txt", false));
    made.push_back(folder + L"\\ep1.txt");
    made.push_back(folder + L"\\ep1.vtt");

    CRecordingObserver observer;
    {
        CRecordedCalls calls;
        ConvertFolder(dir.Str(), CString(), &observer);
        ASSERT_FALSE(calls.m_calls.empty());
        for (const CCall& call : calls.m_calls)
            EXPECT_TRUE(StartsWith(call.path, L"\\\\?\\" + base)) << call.strName << " " << call.path.size();
        EXPECT_FALSE(calls.Named("MoveFileExW to").empty());
    }
    EXPECT_TRUE(ExistsRaw(folder + L"\\ep1.vtt"));
    EXPECT_TRUE(observer.failures.empty());
    ASSERT_EQ(1u, observer.converted.size());
    EXPECT_EQ(CString(reinterpret_cast<const char16_t*>(folder.c_str())) + u"\\ep1.txt",
              observer.converted[0]);
    EXPECT_EQ(CString(reinterpret_cast<const char16_t*>(folder.c_str())) + u"\\ep1.vtt", observer.outputs[0]);
    RemoveRaw(made);
}

// A link is looked up by the "\\?\" form like every other name: by the ordinary form a deep link is
// not found and "x." is read as "x", and a link that -P must not enter would pass for a folder.
TEST(Win32PathFormTest, LinksAreLookedUpByTheExtendedForm) {
    CTempDir dir;
    const std::wstring base = Wide(dir.Str());
    const std::wstring deep = DeepPathBelow(base);
    const struct {
        std::wstring path;
        DWORD dwTag;
        bool bLink;
    } cases[] = {
        {base + L"\\x.", IO_REPARSE_TAG_SYMLINK, true},
        {base + L"\\x ", IO_REPARSE_TAG_MOUNT_POINT, true},
        {deep + L"\\link", IO_REPARSE_TAG_SYMLINK, true},
        // A folder kept in the cloud or deduplicated is a reparse point but no link.
        {base + L"\\x.", IO_REPARSE_TAG_DEDUP, false},
        {deep + L"\\cloud", IO_REPARSE_TAG_CLOUD, false},
    };
    for (const auto& c : cases) {
        CRecordedCalls calls;
        calls.m_links[L"\\\\?\\" + c.path] = c.dwTag;
        EXPECT_EQ(c.bLink, IsLink(CString(reinterpret_cast<const char16_t*>(c.path.c_str()))))
            << c.path.size();
        ASSERT_FALSE(calls.m_calls.empty());
        for (const CCall& call : calls.m_calls)
            EXPECT_EQ(L"\\\\?\\" + c.path, call.path) << call.strName << " " << c.path.size();
    }
}

// -P passes over a link deep in a tree, and converts nothing below it.
TEST(Win32PathFormTest, DeepLinkIsNotEnteredWithoutFollowingLinks) {
    CTempDir dir;
    const std::wstring base = Wide(dir.Str());
    std::vector<std::wstring> made;
    std::wstring folder;
    ASSERT_TRUE(MakeDeepTree(base, folder, made));
    const std::wstring link = folder + L"\\link";
    ASSERT_TRUE(MakeRaw(link, true));
    ASSERT_TRUE(MakeRaw(link + L"\\ep1.txt", false));
    made.insert(made.end(), {link, link + L"\\ep1.txt", link + L"\\ep1.vtt"});

    CRecordingObserver observer;
    CWalkOptions noLinks;
    noLinks.bEnterFolderLinks = false;
    {
        CRecordedCalls calls;
        calls.m_links[L"\\\\?\\" + link] = IO_REPARSE_TAG_SYMLINK;
        ConvertFolder(dir.Str(), CString(), &observer, noLinks);
    }
    EXPECT_FALSE(ExistsRaw(link + L"\\ep1.vtt"));
    EXPECT_TRUE(observer.converted.empty());
    EXPECT_TRUE(observer.failures.empty());
    const std::vector<CString> expected = {CString(reinterpret_cast<const char16_t*>(link.c_str()))};
    EXPECT_EQ(expected, observer.linksSkipped);
    RemoveRaw(made);
}

// Without following links, a junction or a link to a folder planted in a tree is not entered, and a
// list that is a link is not read; both are told while the walk holds them, so that they cannot be
// swapped in between. Followed, both are converted.
TEST(Win32PathFormTest, PlantedLinksAreNeitherEnteredNorRead) {
    CTempDir dir;
    const std::wstring base = Wide(dir.Str());
    fs::create_directories(dir.Path() / "tree" / "junction");
    fs::create_directories(dir.Path() / "tree" / "symlink");
    for (const char* list : {"junction/ep1.txt", "symlink/ep2.txt", "notes.txt", "in.txt"})
        WriteBytes(dir.Path() / "tree" / list, "00;00;01;00 00;00;02;00 hi\n");
    const std::wstring tree = base + L"\\tree";
    const CString strTree = dir.Str("tree");

    for (bool bFollow : {false, true}) {
        CRecordingObserver observer;
        CWalkOptions options;
        options.bEnterFolderLinks = bFollow;
        {
            CRecordedCalls calls;
            calls.m_links[L"\\\\?\\" + tree + L"\\junction"] = IO_REPARSE_TAG_MOUNT_POINT;
            calls.m_links[L"\\\\?\\" + tree + L"\\symlink"] = IO_REPARSE_TAG_SYMLINK;
            calls.m_links[L"\\\\?\\" + tree + L"\\notes.txt"] = IO_REPARSE_TAG_SYMLINK;
            ConvertFolder(strTree, CString(), &observer, options);
        }
        EXPECT_TRUE(observer.failures.empty()) << bFollow;
        if (bFollow) {
            EXPECT_EQ(observer.converted.size(), 4u);
            EXPECT_TRUE(observer.linksSkipped.empty());
            EXPECT_TRUE(observer.fileLinksSkipped.empty());
        } else {
            EXPECT_EQ(observer.converted, std::vector<CString>{strTree + u"\\in.txt"});
            EXPECT_EQ(observer.linksSkipped,
                      (std::vector<CString>{strTree + u"\\junction", strTree + u"\\symlink"}));
            EXPECT_EQ(observer.fileLinksSkipped, std::vector<CString>{strTree + u"\\notes.txt"});
            EXPECT_FALSE(fs::exists(dir.Path() / "tree" / "notes.vtt"));
            EXPECT_FALSE(fs::exists(dir.Path() / "tree" / "junction" / "ep1.vtt"));
        }
    }
}

// Without following links, a list that is a reparse point but no link (kept in the cloud,
// deduplicated) is still converted, and read as a file: opened again without
// FILE_FLAG_OPEN_REPARSE_POINT, which would give the point's own data.
TEST(Win32PathFormTest, AListThatIsAReparsePointButNoLinkIsReadAsAFile) {
    CTempDir dir;
    fs::create_directories(dir.Path() / "tree");
    WriteBytes(dir.Path() / "tree" / "cloud.txt", "00;00;01;00 00;00;02;00 hi\n");
    const std::wstring list = L"\\\\?\\" + Wide(dir.Str("tree")) + L"\\cloud.txt";
    CRecordingObserver observer;
    CWalkOptions noLinks;
    noLinks.bEnterFolderLinks = false;
    std::vector<DWORD> opens;
    {
        CRecordedCalls calls;
        calls.m_links[list] = IO_REPARSE_TAG_CLOUD;
        ConvertFolder(dir.Str("tree"), CString(), &observer, noLinks);
        for (const CCall& call : calls.Named("CreateFileW")) {
            if (call.path == list)
                opens.push_back(call.dwCreateFlags & FILE_FLAG_OPEN_REPARSE_POINT);
        }
    }
    EXPECT_TRUE(observer.failures.empty());
    EXPECT_TRUE(observer.fileLinksSkipped.empty());
    EXPECT_EQ(observer.converted, std::vector<CString>{dir.Str("tree") + u"\\cloud.txt"});
    // Told apart from a link while held, then read as a file.
    EXPECT_EQ(opens, (std::vector<DWORD>{FILE_FLAG_OPEN_REPARSE_POINT, 0}));
}

// While the walk is in a folder, neither that folder nor any above it can be renamed or removed: a
// planted link cannot take its place. Once the walk has left, they can.
TEST(Win32FolderTest, FoldersOnTheWalksPathCannotBeRenamed) {
    CTempDir dir;
    fs::create_directories(dir.Path() / "tree" / "sub");
    WriteBytes(dir.Path() / "tree" / "sub" / "in.txt", "00;00;01;00 00;00;02;00 hi\n");
    struct CRenamer : CRecordingObserver {
        fs::path tree;
        std::vector<std::wstring> moved;
        void OnConverted(const CFileReport& report) override {
            CRecordingObserver::OnConverted(report);
            for (const fs::path& folder : {tree / "sub", tree}) {
                fs::path other = folder.parent_path() / (folder.filename().native() + L"-moved");
                if (MoveFileExW(folder.c_str(), other.c_str(), 0))
                    moved.push_back(folder.native());
                if (RemoveDirectoryW(folder.c_str()))
                    moved.push_back(folder.native() + L" removed");
            }
        }
    } observer;
    observer.tree = dir.Path() / "tree";
    ConvertFolder(dir.Str("tree"), CString(), &observer);
    EXPECT_EQ(observer.converted.size(), 1u);
    EXPECT_TRUE(observer.moved.empty()) << fs::path(observer.moved.front()).string();
    EXPECT_TRUE(fs::exists(dir.Path() / "tree" / "sub" / "in.vtt"));
    // The walk let go of them.
    EXPECT_TRUE(MoveFileExW((dir.Path() / "tree").c_str(), (dir.Path() / "tree-moved").c_str(), 0));
}

TEST(Win32PathFormTest, ShareReachesTheSystemInTheUncForm) {
    const struct {
        const char16_t* pattern;
        const wchar_t* search;
    } cases[] = {
        {u"\\\\quorvale-nowhere\\subs\\season 1\\*.*", L"\\\\?\\UNC\\quorvale-nowhere\\subs\\season 1\\*"},
        {u"\\\\quorvale-nowhere\\subs\\*.*", L"\\\\?\\UNC\\quorvale-nowhere\\subs\\*"},
        {u"//quorvale-nowhere/subs/ep1.txt", L"\\\\?\\UNC\\quorvale-nowhere\\subs\\ep1.txt"},
    };
    for (const auto& c : cases) {
        CRecordedCalls calls;
        CFileFind finder;
        EXPECT_FALSE(finder.FindFile(CString(c.pattern)));
        ASSERT_FALSE(calls.Named("FindFirstFileExW").empty()) << Utf16ForDisplay(c.pattern);
        EXPECT_EQ(std::wstring(c.search), calls.Named("FindFirstFileExW")[0].path)
            << Utf16ForDisplay(c.pattern);
    }
}

// Folders whose names end in a dot or a space are walked, and device names are passed over with their
// reason, never opened. Where the system here cannot make such a name, the recorded paths still show
// what the layer asks for.
TEST(Win32PathFormTest, SpecialNamesInAWalk) {
    CTempDir dir;
    const std::wstring base = Wide(dir.Str());
    std::vector<std::wstring> made;
    const std::wstring trailing[] = {base + L"\\dots.", base + L"\\space "};
    bool bTrailingMade = true;
    for (const std::wstring& folder : trailing) {
        bTrailingMade = bTrailingMade && MakeRaw(folder, true) && MakeRaw(folder + L"\\ep1.txt", false);
        made.insert(made.end(), {folder, folder + L"\\ep1.txt", folder + L"\\ep1.vtt"});
    }
    bool bDevicesMade = true;
    for (const wchar_t* name : {L"nul.txt", L"COM1.txt", L"con .txt"}) {
        bDevicesMade = bDevicesMade && MakeRaw(base + L"\\" + name, false);
        made.push_back(base + L"\\" + name);
    }
    ASSERT_TRUE(MakeRaw(base + L"\\plain.txt", false));
    made.insert(made.end(), {base + L"\\plain.txt", base + L"\\plain.vtt"});

    CRecordingObserver observer;
    CRecordedCalls calls;
    ConvertFolder(dir.Str(), CString(), &observer);

    EXPECT_TRUE(ExistsRaw(base + L"\\plain.vtt"));
    for (const CCall& call : calls.Named("CreateFileW")) {
        std::wstring lower = call.path;
        for (wchar_t& ch : lower)
            ch = static_cast<wchar_t>(towlower(ch));
        EXPECT_EQ(std::wstring::npos, lower.find(L"\\nul.")) << call.path;
        EXPECT_EQ(std::wstring::npos, lower.find(L"\\com1.")) << call.path;
        EXPECT_EQ(std::wstring::npos, lower.find(L"\\con .")) << call.path;
    }
    EXPECT_TRUE(observer.failures.empty());
    if (bDevicesMade) {
        std::set<std::wstring> passedOver;
        for (const auto& [strPath, strReason] : observer.passedOver) {
            EXPECT_EQ(CString(u"a device name, not a file"), strReason) << PathForDisplay(strPath);
            passedOver.insert(Wide(strPath));
        }
        const std::set<std::wstring> expected = {base + L"\\COM1.txt", base + L"\\con .txt",
                                                 base + L"\\nul.txt"};
        EXPECT_EQ(expected, passedOver);
    } else {
        std::cout << "[ NOTE     ] this system makes no file named after a device\n";
    }
    if (bTrailingMade) {
        for (const std::wstring& folder : trailing)
            EXPECT_TRUE(ExistsRaw(folder + L"\\ep1.vtt")) << std::string(folder.begin(), folder.end());
    } else {
        std::cout << "[ NOTE     ] this system makes no name ending in a dot or a space\n";
    }
    // Either way the listing of each such folder asked for it by its own name.
    for (const wchar_t* listed : {L"\\dots.\\*", L"\\space \\*"}) {
        bool bAsked = false;
        for (const CCall& call : calls.Named("FindFirstFileExW"))
            bAsked = bAsked || call.path == L"\\\\?\\" + base + listed;
        EXPECT_TRUE(bAsked || !bTrailingMade) << std::string(listed, listed + wcslen(listed));
    }
    RemoveRaw(made);
}

// A target named after a device is not written to it: that file is passed over too, not failed.
TEST(Win32PathFormTest, DeviceNamedTargetIsPassedOver) {
    CTempDir dir;
    WriteBytes(dir.Path() / "ep1.txt", "00;00;01;00 00;00;02;00 hi\n");
    for (const char16_t* target : {u"nul.vtt", u"LPT9.en.vtt"}) {
        CRecordingObserver observer;
        CRecordedCalls calls;
        EXPECT_FALSE(ConvertFile(dir.Str("ep1.txt"), dir.Str(target), &observer));
        EXPECT_TRUE(observer.failures.empty()) << Utf16ForDisplay(target);
        const std::vector<std::pair<CString, CString>> expected = {
            {dir.Str(target), CString(u"a device name, not a file")}};
        EXPECT_EQ(expected, observer.passedOver) << Utf16ForDisplay(target);
        // Only the input and its folder were opened: nothing went out to the device.
        for (const CCall& call : calls.m_calls)
            EXPECT_FALSE(call.path.ends_with(reinterpret_cast<const wchar_t*>(target)))
                << call.strName << " " << Utf16ForDisplay(target);
        EXPECT_FALSE(calls.Named("CreateFileW").empty());
    }
}

TEST(Win32PathFormTest, ListingFallsBackWhereTheSystemRefusesTheWindows7Level) {
    CTempDir dir;
    WriteBytes(dir.Path() / "a.txt", "x");
    WriteBytes(dir.Path() / "b", "x");
    for (bool bVista : {false, true}) {
        CRecordedCalls calls;
        calls.m_bVistaListing = bVista;
        const std::vector<CString> expected = {u"a.txt", u"b"};
        EXPECT_EQ(expected, ListNames(dir.Str() + u"\\*.*")) << bVista;
        std::vector<CCall> listings = calls.Named("FindFirstFileExW");
        ASSERT_EQ(bVista ? 2u : 1u, listings.size());
        EXPECT_EQ(static_cast<DWORD>(FindExInfoBasic), listings[0].dwFlags);
        EXPECT_EQ(static_cast<DWORD>(FIND_FIRST_EX_LARGE_FETCH), listings[0].dwMore);
        if (bVista) {
            EXPECT_EQ(static_cast<DWORD>(FindExInfoStandard), listings[1].dwFlags);
            EXPECT_EQ(0u, listings[1].dwMore);
        }
    }
}

TEST(Win32OutputFileTest, ReplacedFileKeepsHiddenAndSystemAttributes) {
    const DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    for (DWORD dwBefore :
         {DWORD(FILE_ATTRIBUTE_NORMAL), DWORD(FILE_ATTRIBUTE_HIDDEN), DWORD(FILE_ATTRIBUTE_SYSTEM), kKept,
          DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE)}) {
        CTempDir dir;
        const fs::path target = dir.Path() / "a.vtt";
        WriteBytes(target, "old");
        ASSERT_TRUE(SetFileAttributesW(target.c_str(), dwBefore));
        CWritableAgain writable{target};
        CRecordedCalls calls;
        COutputFile out;
        ASSERT_TRUE(out.Create(dir.Str("a.vtt"))) << dwBefore;
        ASSERT_TRUE(out.Write("new", 3));
        ASSERT_TRUE(out.Commit()) << dwBefore << ": " << out.LastError();
        EXPECT_EQ("new", ReadBytes(target));

        // Set on the complete temporary file, before it takes the target's name.
        std::vector<CCall> sets = calls.Named("SetFileAttributesW");
        if (dwBefore & kKept) {
            ASSERT_EQ(1u, sets.size()) << dwBefore;
            EXPECT_EQ(calls.Named("MoveFileExW").at(0).path, sets[0].path);
            EXPECT_EQ(dwBefore & kKept, sets[0].dwFlags & kKept);
            size_t nSet = 0, nMove = 0;
            for (size_t i = 0; i < calls.m_calls.size(); i++) {
                if (calls.m_calls[i].strName == "SetFileAttributesW")
                    nSet = i;
                if (calls.m_calls[i].strName == "MoveFileExW")
                    nMove = i;
            }
            EXPECT_LT(nSet, nMove);
        } else {
            EXPECT_TRUE(sets.empty()) << dwBefore;
        }
        // And for real, where the system keeps these attributes (Wine may not).
        DWORD dwAfter = GetFileAttributesW(target.c_str());
        if (dwAfter != INVALID_FILE_ATTRIBUTES && (dwAfter & kKept) != (dwBefore & kKept))
            std::cout << "[ NOTE     ] attributes " << dwBefore << " read back as " << dwAfter << "\n";
    }
}

// What the console control handler does when Ctrl+C, Ctrl+Break or closing the window interrupts a
// write: the temporary file goes, the old .vtt stays as it was, and the system ends the process.
TEST(Win32OutputFileTest, InterruptRemovesTheTemporaryFile) {
    for (DWORD dwEvent : {DWORD(CTRL_C_EVENT), DWORD(CTRL_BREAK_EVENT), DWORD(CTRL_CLOSE_EVENT)}) {
        CTempDir dir;
        WriteBytes(dir.Path() / "a.vtt", "old");
        CRecordedCalls calls;
        {
            COutputFile out;
            ASSERT_TRUE(out.Create(dir.Str("a.vtt")));
            ASSERT_TRUE(out.Write("half", 4));
            // Opened so that another thread may delete it while it is open.
            std::vector<CCall> creates = calls.Named("CreateFileW");
            ASSERT_EQ(1u, creates.size());
            EXPECT_EQ(static_cast<DWORD>(FILE_SHARE_DELETE), creates[0].dwFlags & FILE_SHARE_DELETE);

            EXPECT_FALSE(OnConsoleControl(dwEvent)) << "the system's handler must end the process";
            std::vector<CCall> deletes = calls.Named("DeleteFileW");
            ASSERT_EQ(1u, deletes.size());
            EXPECT_EQ(creates[0].path, deletes[0].path);
            // The program runs on until the system ends it: what it then does cannot put the file in place.
            EXPECT_FALSE(out.Commit());
        }
        EXPECT_EQ(std::set<std::string>{"a.vtt"}, NamesIn(dir.Path())) << dwEvent;
        EXPECT_EQ("old", ReadBytes(dir.Path() / "a.vtt"));
    }
    // With nothing being written, nothing is deleted.
    CRecordedCalls calls;
    EXPECT_FALSE(OnConsoleControl(CTRL_C_EVENT));
    EXPECT_TRUE(calls.Named("DeleteFileW").empty());
}

} // namespace
