/*
 * Tests that COutputFile shows nothing at the target until Commit. On Commit a new target appears,
 * or an existing one is replaced whole. Discard, destruction, or a second Create before Commit
 * leave the folder as it was. After Commit, neither Write nor Commit succeeds again. Create
 * refuses a read-only target, a folder, or a path whose folder is missing, without touching them.
 * NamesIn lists every name in the folder, so the tests also show that no temporary file stays
 * behind.
 */
#include "platform/output_file.h"

#include "tests/test_support.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_support::CTempDir;
using testing_support::NamesIn;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

std::string Pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += static_cast<char>('a' + i % 26);
    return s;
}

TEST(OutputFileTest, NewTargetAppearsOnlyOnCommit) {
    // The contents are empty, a header, a NUL with a byte-order mark, and 200000 bytes that go out
    // as three pieces of 70000 and one of 60000.
    const std::string contents[] = {"", "WEBVTT\r\n\r\n", std::string("\0\xEF\xBB\xBF", 4), Pattern(200000)};
    for (const std::string& content : contents) {
        CTempDir dir;
        COutputFile out;
        ASSERT_TRUE(out.Create(dir.Str("a.vtt"))) << out.LastError();
        // Written in pieces, as a writer's buffer goes out.
        for (size_t pos = 0; pos < content.size(); pos += 70000)
            ASSERT_TRUE(out.Write(content.data() + pos, std::min<size_t>(70000, content.size() - pos)));
        EXPECT_FALSE(fs::exists(dir.Path() / "a.vtt")) << "visible before Commit";
        ASSERT_TRUE(out.Commit()) << out.LastError();
        EXPECT_BYTES_EQ(content, ReadBytes(dir.Path() / "a.vtt"));
        // Only the target is left; the temporary file is gone.
        EXPECT_EQ(std::set<std::string>{"a.vtt"}, NamesIn(dir.Path()));
        // Nothing more can go to a committed file.
        EXPECT_FALSE(out.Write("x", 1));
        EXPECT_FALSE(out.Commit());
        EXPECT_BYTES_EQ(content, ReadBytes(dir.Path() / "a.vtt"));
    }
}

TEST(OutputFileTest, ExistingTargetIsReplacedOnlyOnCommit) {
    CTempDir dir;
    // The old content is longer than the new, so any leftover tail would show after Commit.
    WriteBytes(dir.Path() / "a.vtt", "old content that is longer than the new");
    COutputFile out;
    ASSERT_TRUE(out.Create(dir.Str("a.vtt")));
    ASSERT_TRUE(out.Write("new", 3));
    EXPECT_EQ("old content that is longer than the new", ReadBytes(dir.Path() / "a.vtt"));
    ASSERT_TRUE(out.Commit());
    // Replaced, not overwritten in place: no tail of the old content.
    EXPECT_EQ("new", ReadBytes(dir.Path() / "a.vtt"));
    EXPECT_EQ(std::set<std::string>{"a.vtt"}, NamesIn(dir.Path()));
}

TEST(OutputFileTest, UncommittedFileLeavesNoTrace) {
    enum class End { Discard, Destroy, Recreate };
    // For Destroy nothing is called: both objects just leave the scope uncommitted.
    for (End end : {End::Discard, End::Destroy, End::Recreate}) {
        CTempDir dir;
        WriteBytes(dir.Path() / "old.vtt", "old");
        {
            COutputFile outOld, outNew;
            ASSERT_TRUE(outOld.Create(dir.Str("old.vtt")));
            ASSERT_TRUE(outNew.Create(dir.Str("new.vtt")));
            ASSERT_TRUE(outOld.Write("half", 4));
            ASSERT_TRUE(outNew.Write("half", 4));
            if (end == End::Discard) {
                outOld.Discard();
                outNew.Discard();
                // After Discard there is nothing left to commit.
                EXPECT_FALSE(outOld.Commit());
            } else if (end == End::Recreate) {
                // A second Create drops the first temporary file.
                ASSERT_TRUE(outOld.Create(dir.Str("other.vtt")));
                ASSERT_TRUE(outNew.Create(dir.Str("other2.vtt")));
                outOld.Discard();
                outNew.Discard();
            }
        }
        // Checked after the scope, so the destructors have run in every case; old.vtt keeps its
        // content.
        EXPECT_EQ(std::set<std::string>{"old.vtt"}, NamesIn(dir.Path())) << static_cast<int>(end);
        EXPECT_EQ("old", ReadBytes(dir.Path() / "old.vtt"));
    }
}

TEST(OutputFileTest, ReadOnlyTargetIsRefusedAndUntouched) {
    CTempDir dir;
    const fs::path target = dir.Path() / "a.vtt";
    WriteBytes(target, "keep me");
    // Write permission is removed for everyone, which makes the target read-only.
    fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    COutputFile out;
    // The refusal comes at Create, before any byte is written, with the specific error
    // kErrorTargetReadOnly.
    EXPECT_FALSE(out.Create(dir.Str("a.vtt")));
    EXPECT_EQ(kErrorTargetReadOnly, out.LastError());
    EXPECT_FALSE(out.Write("x", 1));
    EXPECT_FALSE(out.Commit());
    EXPECT_EQ("keep me", ReadBytes(target));
    EXPECT_EQ(std::set<std::string>{"a.vtt"}, NamesIn(dir.Path()));
}

TEST(OutputFileTest, TargetThatCannotBeAFileIsRefused) {
    CTempDir dir;
    fs::create_directory(dir.Path() / "folder.vtt");
    // The folder holds a file, so it is not empty and cannot be replaced as a file.
    WriteBytes(dir.Path() / "folder.vtt" / "inside", "x");
    const char* targets[] = {"folder.vtt", "nofolder/a.vtt"};
    for (const char* target : targets) {
        COutputFile out;
        EXPECT_FALSE(out.Create(dir.Str(target))) << target;
        EXPECT_NE(0u, out.LastError()) << target;
    }
    EXPECT_EQ(std::set<std::string>{"folder.vtt"}, NamesIn(dir.Path()));
    // Neither the folder nor its contents were touched.
    EXPECT_EQ(std::set<std::string>{"inside"}, NamesIn(dir.Path() / "folder.vtt"));
}

} // namespace
