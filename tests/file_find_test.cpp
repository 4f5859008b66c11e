/*
 * Tests the file finder against a fixed temporary folder: wildcard listings in sorted order, file
 * titles and paths, how the root folder is formed, single-name and trailing-separator patterns,
 * failed searches and reuse of one finder. Each test calls FindFile and then steps with
 * FindNextFile, reading the current entry after every step. FindNextFile returns whether another
 * entry follows, so the last entry is still read after the step that returns FALSE.
 */
#include "platform/file_find.h"
#include "platform/paths.h"

#include "tests/test_support.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_support::CTempDir;
using testing_support::Utf16ForDisplay;
using testing_support::WriteBytes;

// One listed entry, with the finder's BOOL answers turned into bool so they compare directly with
// expected values.
struct Entry {
    CString strName;
    bool bDirectory;
    bool bDots;
};

// Walks a listing the way the converter does: step, look, repeat while another entry follows.
std::vector<Entry> ListAll(CFileFind& finder) {
    std::vector<Entry> entries;
    BOOL bMore = TRUE;
    // The entry is recorded even on the step that returns FALSE, because that step still makes the
    // last entry current.
    while (bMore) {
        bMore = finder.FindNextFile();
        entries.push_back({finder.GetFileName(), finder.IsDirectory() != FALSE, finder.IsDots() != FALSE});
    }
    return entries;
}

CString Join(const CString& strFolder, const char16_t* pszName) {
    // A folder that already ends in a separator gets a second one, which the root test relies on.
    return strFolder + kPathSeparator + pszName;
}

class FileFindTest : public ::testing::Test {
  protected:
    // The names cover title edge cases: no dot, two extensions, a leading dot, two dots and one
    // plain extension.
    void SetUp() override {
        // All names lower case and ASCII, so that byte order and code-unit order agree.
        for (const char* name : {"notes", "s.txt.bak", ".txt", "a.b.c", "b.txt"})
            WriteBytes(m_dir.Path() / name, "x");
        fs::create_directory(m_dir.Path() / "sub");
        WriteBytes(m_dir.Path() / "sub" / "inner.txt", "x");
    }

    CTempDir m_dir;
};

TEST_F(FileFindTest, StarDotStarListsEveryEntrySorted) {
    CFileFind finder;
    ASSERT_TRUE(finder.FindFile(Join(m_dir.Str(), u"*.*")));
    std::vector<Entry> entries = ListAll(finder);

    // The dot entries come first because '.' sorts before every letter, and ".txt" comes before
    // "a.b.c" for the same reason.
    const struct {
        const char16_t* name;
        bool bDirectory;
        bool bDots;
    } expected[] = {
        {u".", true, true},           {u"..", true, true},      {u".txt", false, false},
        {u"a.b.c", false, false},     {u"b.txt", false, false}, {u"notes", false, false},
        {u"s.txt.bak", false, false}, {u"sub", true, false},
    };
    // Five files, "sub" and the two dot entries make 8.
    ASSERT_EQ(std::size(expected), entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        EXPECT_EQ(CString(expected[i].name), entries[i].strName) << "entry " << i;
        EXPECT_EQ(expected[i].bDirectory, entries[i].bDirectory) << Utf16ForDisplay(entries[i].strName);
        EXPECT_EQ(expected[i].bDots, entries[i].bDots) << Utf16ForDisplay(entries[i].strName);
    }
    // Past the last entry nothing more comes.
    EXPECT_FALSE(finder.FindNextFile());
    finder.Close();
    // Close also clears the root.
    EXPECT_TRUE(finder.GetRoot().IsEmpty());
}

TEST_F(FileFindTest, TitlesAndPaths) {
    // A title drops only the last extension, so "s.txt.bak" gives "s.txt"; ".txt" is all extension
    // and gives an empty title.
    const std::map<std::u16string, std::u16string> titles = {
        {u"notes", u"notes"}, {u"s.txt.bak", u"s.txt"}, {u".txt", u""}, {u"a.b.c", u"a.b"}, {u"b.txt", u"b"},
    };
    for (const auto& [name, title] : titles)
        EXPECT_EQ(CString(title), FileTitleOf(CString(name))) << Utf16ForDisplay(name);

    CFileFind finder;
    ASSERT_TRUE(finder.FindFile(Join(m_dir.Str(), u"*.*")));
    const CString strRoot = finder.GetRoot();
    EXPECT_EQ(m_dir.Str() + kPathSeparator, strRoot);
    size_t nSeen = 0;
    BOOL bMore = TRUE;
    while (bMore) {
        bMore = finder.FindNextFile();
        auto it = titles.find(finder.GetFileName().Str());
        // The dot entries and "sub" are not in the map and are skipped; nSeen confirms that each
        // file was still met exactly once.
        if (it == titles.end())
            continue;
        nSeen++;
        EXPECT_EQ(CString(it->second), finder.GetFileTitle()) << Utf16ForDisplay(it->first);
        // The root already ends in a separator, so the path is a plain concatenation.
        EXPECT_EQ(strRoot + finder.GetFileName(), finder.GetFilePath());
    }
    EXPECT_EQ(titles.size(), nSeen);
}

TEST_F(FileFindTest, RootIsAbsoluteWithOneTrailingSeparator) {
    const std::vector<CString> patterns = {
        Join(m_dir.Str(), u"*.*"),
        Join(m_dir.Str(), u"*"),
        // A folder given with its trailing separator, as for a drive root.
        Join(m_dir.Str() + kPathSeparator, u"*.*"),
        Join(m_dir.Str(), u"notes"),
    };
    for (const CString& strPattern : patterns) {
        CFileFind finder;
        ASSERT_TRUE(finder.FindFile(strPattern)) << Utf16ForDisplay(strPattern);
        EXPECT_EQ(m_dir.Str() + kPathSeparator, finder.GetRoot()) << Utf16ForDisplay(strPattern);
    }
}

TEST_F(FileFindTest, RelativePatternGetsAnAbsoluteRoot) {
    // The destructor restores the working folder even when an ASSERT returns from the test early.
    struct CurrentFolder {
        fs::path previous = fs::current_path();
        ~CurrentFolder() { fs::current_path(previous); }
    } restore;
    fs::current_path(m_dir.Path());

    CFileFind finder;
    ASSERT_TRUE(finder.FindFile(Join(u"sub", u"*.*")));
    const CString strRoot = finder.GetRoot();
    EXPECT_TRUE(fs::path(strRoot.Str()).is_absolute()) << Utf16ForDisplay(strRoot);
    EXPECT_EQ(m_dir.Str(u"sub") + kPathSeparator, strRoot);
}

TEST_F(FileFindTest, OneNameMatchesThatEntryOnly) {
    struct Case {
        const char16_t* name;
        bool bDirectory;
    } cases[] = {{u"notes", false}, {u"sub", true}, {u".txt", false}};
    for (const Case& c : cases) {
        CFileFind finder;
        ASSERT_TRUE(finder.FindFile(Join(m_dir.Str(), c.name))) << Utf16ForDisplay(c.name);
        // A single name yields one entry, so the first step already reports that nothing follows,
        // yet that entry is current.
        EXPECT_FALSE(finder.FindNextFile()) << "only one entry";
        EXPECT_EQ(CString(c.name), finder.GetFileName());
        EXPECT_EQ(c.bDirectory, finder.IsDirectory() != FALSE) << Utf16ForDisplay(c.name);
        EXPECT_FALSE(finder.IsDots());
        EXPECT_EQ(m_dir.Str(c.name), finder.GetFilePath());
    }
}

TEST_F(FileFindTest, TrailingSeparatorNamesTheFolder) {
    CFileFind finder;
    ASSERT_TRUE(finder.FindFile(m_dir.Str(u"sub") + kPathSeparator));
    EXPECT_FALSE(finder.FindNextFile());
    EXPECT_TRUE(finder.IsDirectory());
    EXPECT_FALSE(finder.IsDots());
    EXPECT_EQ(CString(u"sub"), finder.GetFileName());
    EXPECT_EQ(m_dir.Str(u"sub"), finder.GetFilePath());
    EXPECT_EQ(m_dir.Str() + kPathSeparator, finder.GetRoot());

    // A file is not a folder.
    CFileFind fileFinder;
    // A trailing separator after a file's name finds nothing.
    EXPECT_FALSE(fileFinder.FindFile(m_dir.Str(u"notes") + kPathSeparator));
}

TEST_F(FileFindTest, NothingToListIsFalse) {
    struct Case {
        CString strPattern;
        bool bFolderMissing;
    } cases[] = {
        {Join(m_dir.Str(), u"missing"), false},          {Join(m_dir.Str(), u"notes.txt"), false},
        {Join(m_dir.Str(u"nofolder"), u"*.*"), true},    {Join(m_dir.Str(u"nofolder"), u"notes"), true},
        {m_dir.Str(u"nofolder") + kPathSeparator, true},
    };
    for (const Case& c : cases) {
        CFileFind finder;
        EXPECT_FALSE(finder.FindFile(c.strPattern)) << Utf16ForDisplay(c.strPattern);
        EXPECT_FALSE(finder.FindNextFile());
        EXPECT_TRUE(finder.GetFileName().IsEmpty());
        // An error code is required only when the folder itself is missing, not when the folder
        // exists but no name in it matches.
        if (c.bFolderMissing) {
            EXPECT_NE(0u, finder.GetLastError()) << Utf16ForDisplay(c.strPattern);
        }
        finder.Close();
    }
}

TEST_F(FileFindTest, ReusedFinderStartsAfresh) {
    CFileFind finder;
    ASSERT_TRUE(finder.FindFile(Join(m_dir.Str(), u"*.*")));
    // A listing left after one step must not leak into the next FindFile, which lists ".", ".."
    // and "inner.txt", giving 3 entries.
    finder.FindNextFile();
    ASSERT_TRUE(finder.FindFile(Join(m_dir.Str(u"sub"), u"*.*")));
    std::vector<Entry> entries = ListAll(finder);
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(CString(u"inner.txt"), entries[2].strName);
    EXPECT_EQ(m_dir.Str(u"sub") + kPathSeparator, finder.GetRoot());

    // A failed FindFile also drops the root of the earlier listing.
    EXPECT_FALSE(finder.FindFile(Join(m_dir.Str(), u"missing")));
    EXPECT_TRUE(finder.GetRoot().IsEmpty());
}

} // namespace
