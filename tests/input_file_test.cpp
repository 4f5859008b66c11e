/*
 * Tests that CInputFile reads a file's bytes unchanged, starts again after Rewind or at a Seek
 * offset, lets another reader open the file alongside it, and fails cleanly on what cannot be
 * opened. ReadToEnd drives Read the way a caller does: a positive count is data, 0 is the end and
 * a negative value is an error reported through LastError. Files are written into a CTempDir
 * first, and each test opens its own CInputFile.
 */
#include "platform/input_file.h"

#include "tests/test_support.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_support::CTempDir;
using testing_support::WriteBytes;

// Reads to the end in chunks of the given size.
std::string ReadToEnd(CInputFile& file, size_t nChunk) {
    std::string out;
    std::string buf(nChunk, '\0');
    for (;;) {
        // Stops at 0 or below, so a file read in chunks smaller than itself needs several calls,
        // and the last one is short.
        long long got = file.Read(buf.data(), buf.size());
        if (got < 0) {
            ADD_FAILURE() << "read error " << file.LastError();
            return out;
        }
        if (got == 0)
            return out;
        out.append(buf.data(), static_cast<size_t>(got));
    }
}

std::string BinaryFixture(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += static_cast<char>((i * 131 + i / 256) & 0xFF);
    return s;
}

TEST(InputFileTest, ReadsEveryByteAsItIs) {
    CTempDir dir;
    const struct {
        const char* name;
        std::string bytes;
        size_t nChunk;
    } cases[] = {
        {"empty.txt", "", 16},
        // Nothing is translated: CR LF, 0x1A, NUL and a UTF-16 byte-order mark come through.
        {"text.txt",
         std::string("\xFF\xFE"
                     "a\r\nb\x1A\0c\r",
                     10),
         3},
        {"one.txt", "x", 1},
        {"big.txt", BinaryFixture(300000), 65536},
    };
    for (const auto& c : cases) {
        WriteBytes(dir.Path() / c.name, c.bytes);
        CInputFile file;
        ASSERT_TRUE(file.Open(dir.Str(c.name))) << c.name << ": error " << file.LastError();
        EXPECT_TRUE(file.IsOpen());
        EXPECT_BYTES_EQ(c.bytes, ReadToEnd(file, c.nChunk));
        // The end stays the end.
        char b;
        // Another Read after the end still returns 0, not an error.
        EXPECT_EQ(0, file.Read(&b, 1));
        file.Close();
        EXPECT_FALSE(file.IsOpen());
    }
}

TEST(InputFileTest, RewindStartsAgain) {
    CTempDir dir;
    const std::string bytes = BinaryFixture(5000);
    WriteBytes(dir.Path() / "a.txt", bytes);
    CInputFile file;
    ASSERT_TRUE(file.Open(dir.Str("a.txt")));
    char head[7];
    // Rewind is tried after a partial read and again after reading to the end.
    ASSERT_EQ(7, file.Read(head, sizeof(head)));
    ASSERT_TRUE(file.Rewind());
    EXPECT_BYTES_EQ(bytes, ReadToEnd(file, 1024));
    // From the end as well.
    ASSERT_TRUE(file.Rewind());
    EXPECT_BYTES_EQ(bytes, ReadToEnd(file, 4096));
}

TEST(InputFileTest, SeekStartsAtTheOffset) {
    CTempDir dir;
    const std::string bytes = BinaryFixture(5000);
    WriteBytes(dir.Path() / "a.txt", bytes);
    CInputFile file;
    ASSERT_TRUE(file.Open(dir.Str("a.txt")));
    // Offsets go backwards as well as forwards. 5000 is the end and 9000 is past it; both seek
    // successfully and then read nothing.
    for (size_t nOffset : {4000u, 17u, 5000u, 9000u}) {
        ASSERT_TRUE(file.Seek(nOffset)) << nOffset;
        EXPECT_BYTES_EQ(nOffset < bytes.size() ? bytes.substr(nOffset) : std::string(), ReadToEnd(file, 999));
    }
}

TEST(InputFileTest, OthersMayReadWhileItIsOpen) {
    CTempDir dir;
    WriteBytes(dir.Path() / "a.txt", "shared");
    CInputFile first, second;
    ASSERT_TRUE(first.Open(dir.Str("a.txt")));
    // A second open of the same file succeeds while the first is still open, and so does a plain
    // read through the file system.
    ASSERT_TRUE(second.Open(dir.Str("a.txt")));
    EXPECT_EQ("shared", ReadToEnd(second, 4));
    EXPECT_EQ("shared", testing_support::ReadBytes(dir.Path() / "a.txt"));
}

TEST(InputFileTest, WhatCannotBeOpenedFails) {
    CTempDir dir;
    fs::create_directory(dir.Path() / "folder.txt");
    const char* names[] = {"missing.txt", "folder.txt", "nofolder/a.txt"};
    for (const char* name : names) {
        CInputFile file;
        EXPECT_FALSE(file.Open(dir.Str(name))) << name;
        // Each failure leaves a nonzero LastError and nothing open, so Read returns -1 and Rewind
        // fails.
        EXPECT_NE(0u, file.LastError()) << name;
        EXPECT_FALSE(file.IsOpen()) << name;
        char b;
        EXPECT_EQ(-1, file.Read(&b, 1)) << name;
        EXPECT_FALSE(file.Rewind()) << name;
    }
}

TEST(InputFileTest, ReopenClosesTheFirstFile) {
    CTempDir dir;
    WriteBytes(dir.Path() / "a.txt", "first");
    WriteBytes(dir.Path() / "b.txt", "second");
    CInputFile file;
    ASSERT_TRUE(file.Open(dir.Str("a.txt")));
    ASSERT_TRUE(file.Open(dir.Str("b.txt")));
    EXPECT_EQ("second", ReadToEnd(file, 64));
    // A failed open leaves nothing open.
    EXPECT_FALSE(file.Open(dir.Str("missing.txt")));
    EXPECT_FALSE(file.IsOpen());
}

} // namespace
