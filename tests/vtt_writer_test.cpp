/*
 * Tests the UTF-16 to UTF-8 encoder and the .vtt writer built on it. AppendUtf8Text turns each
 * line feed into CR LF, an unpaired or misordered surrogate into U+FFFD, drops NUL, and passes a
 * U+FEFF through as its bytes. CVttWriter is used as Create, then any number of Writes, then
 * Commit or Discard. Only Commit puts the file, led by a UTF-8 byte order mark and the WEBVTT
 * header, under the target's name; Discard, or a writer dropped without either, leaves the old
 * file as it was.
 */
#include "convert/vtt_writer.h"

#include "tests/test_support.h"

#include <string>
#include <vector>

using namespace std::string_literals;
using testing_support::CTempDir;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

namespace {

TEST(AppendUtf8Text, EncodesLineFeedsSurrogatesAndNul) {
    const struct {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"a\nb\n", "a\r\nb\r\n"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u00C3\u00A9", "\xC3\x83\xC2\xA9"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"a\xD800z", "a\xEF\xBF\xBDz"},               // a high surrogate alone
        {u"a\xDC80", "a\xEF\xBF\xBD"},                 // a low surrogate alone
        {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // a pair in the wrong order
        {u"a\0b"s, "ab"},
        {u"100% %s %n", "100% %s %n"},
        {u"\uFEFFx", "\xEF\xBB\xBFx"},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendUtf8Text(out, c.text);
        EXPECT_BYTES_EQ(c.bytes, out);
    }
}

TEST(CVttWriter, WritesMarkHeaderAndTextOnlyOnCommit) {
    CTempDir dir;
    auto target = dir.Path() / "out.vtt";
    WriteBytes(target, "old content");
    {
        CVttWriter writer;
        ASSERT_TRUE(writer.Create(dir.Str("out.vtt")));
        writer.Write(u"00:00:01.000 --> 00:00:02.000\nHi\n\n");
        EXPECT_EQ(ReadBytes(target), "old content"); // nothing under the name until it is complete
        ASSERT_TRUE(writer.Commit());
    }
    // The header and the line feeds of the written text both come out as CR LF.
    EXPECT_BYTES_EQ("\xEF\xBB\xBFWEBVTT\r\n\r\n00:00:01.000 --> 00:00:02.000\r\nHi\r\n\r\n",
                    ReadBytes(target));
}

// A high surrogate ending one Write is held until the next shows whether its low half follows; one
// still held at Commit is written as U+FFFD.
TEST(CVttWriter, TextOfManyWritesIsEncodedAsOne) {
    const struct {
        std::vector<std::u16string> writes;
        std::string bytes; // after the header
    } cases[] = {
        {{u"a\xD83D", u"\xDE00z"}, "a\xF0\x9F\x98\x80z"},  // a pair cut between two writes
        {{u"a\xD83D", u"\n"}, "a\xEF\xBF\xBD\r\n"},        // a high surrogate without its pair
        {{u"a\xD83D"}, "a\xEF\xBF\xBD"},                   // ... also at the very end
        {{u"\xD83D", u"", u"\xDE00"}, "\xF0\x9F\x98\x80"}, // an empty write between changes nothing
        {{std::u16string(40000, u'x') + u"\u00E9"}, std::string(40000, 'x') + "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        CTempDir dir;
        CVttWriter writer;
        ASSERT_TRUE(writer.Create(dir.Str("out.vtt")));
        for (const std::u16string& text : c.writes)
            writer.Write(text);
        ASSERT_TRUE(writer.Commit());
        EXPECT_BYTES_EQ("\xEF\xBB\xBFWEBVTT\r\n\r\n" + c.bytes, ReadBytes(dir.Path() / "out.vtt"));
    }
}

TEST(CVttWriter, ADiscardedFileLeavesTheOldOneAndNoTrace) {
    CTempDir dir;
    auto target = dir.Path() / "out.vtt";
    WriteBytes(target, "old content");
    {
        CVttWriter writer;
        ASSERT_TRUE(writer.Create(dir.Str("out.vtt")));
        writer.Write(std::u16string(200000, u'x')); // past the buffer, so bytes reach the disk
        writer.Discard();
    }
    {
        // Destroyed without Commit or Discard, this writer must still remove its temporary file.
        CVttWriter abandoned;
        ASSERT_TRUE(abandoned.Create(dir.Str("out.vtt")));
        abandoned.Write(u"never committed");
    }
    EXPECT_EQ(ReadBytes(target), "old content");
    // A temporary file left by either writer would show here as a second name.
    EXPECT_EQ(testing_support::NamesIn(dir.Path()), std::set<std::string>{"out.vtt"});
}

} // namespace
