// The conversion of a list the caller holds (ConvertBytes, through CLibraryConversion): what the
// libraries get is what a file gets, and a source or sink that fails ends it as a failure.
#include "convert/convert_library.h"

#include "platform/utf8.h"
#include "tests/test_support.h"

#include <algorithm>
#include <cstring>
#include <string>

using testing_support::CTempDir;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

namespace {

// Gives the bytes in pieces of nPiece; fails with nError once nFailAt bytes are given.
class CTestSource : public CByteSource {
  public:
    // nFailAt defaults to npos, so unless a limit is given, reads never fail.
    CTestSource(std::string bytes, size_t nPiece, size_t nFailAt = std::string::npos)
        : m_bytes(std::move(bytes)), m_nPiece(nPiece), m_nFailAt(nFailAt) {}
    long long Read(void* buf, size_t n, unsigned long& nError) override {
        // Once m_nAt reaches m_nFailAt, every later read fails with no bytes given, so a limit of
        // 0 fails the very first read.
        if (m_nAt >= m_nFailAt) {
            nError = 5; // EIO
            return -1;
        }
        // The count is capped four ways: the caller's buffer, the piece size, the bytes left, and
        // the bytes before the failure point. For example, with nPiece 7 and 20 bytes left, 7
        // bytes are given; once every byte is given, this returns 0.
        n = std::min({n, m_nPiece, m_bytes.size() - m_nAt, m_nFailAt - m_nAt});
        std::memcpy(buf, m_bytes.data() + m_nAt, n);
        m_nAt += n;
        return static_cast<long long>(n);
    }

  private:
    std::string m_bytes;
    size_t m_nPiece, m_nFailAt;
    size_t m_nAt = 0;
};

// Takes every byte, or refuses once it holds nRefuseAfter.
class CTestSink : public CByteSink {
  public:
    explicit CTestSink(size_t nRefuseAfter = std::string::npos) : m_nRefuseAfter(nRefuseAfter) {}
    bool Write(const void* data, size_t n, unsigned long& nError) override {
        // A write that would take the held bytes past m_nRefuseAfter is refused whole, and nothing
        // of it is appended. With the npos default, no write is refused.
        if (bytes.size() + n > m_nRefuseAfter) {
            nError = 28; // ENOSPC
            return false;
        }
        bytes.append(static_cast<const char*>(data), n);
        return true;
    }
    std::string bytes;

  private:
    size_t m_nRefuseAfter;
};

// This turns a failure message or cue text into UTF-8 so gtest can print it.
std::string Utf8(const CString& s) {
    std::string out;
    AppendUtf8OfUtf16(out, s.Str());
    return out;
}

// A list of many cues, long enough to come in many reads and writes.
std::string LongList() {
    std::string list = "title\n";
    for (int i = 0; i < 20000; i++)
        list += std::to_string(i) + " 00;00;01;05 00;00;03;10 line " + std::to_string(i) + " \xe9t\xe9\r\n";
    return list;
}

TEST(ConvertBytes, WritesWhatAFileGetsWhateverTheReadsAndWrites) {
    CTempDir dir;
    const std::string list = LongList();
    WriteBytes(dir.Path() / "a.txt", list);
    CLibraryConversion fromFile;
    ASSERT_TRUE(fromFile.ConvertFile(dir.Str("a.txt"), dir.Str("a.vtt")));
    const std::string expected = ReadBytes(dir.Path() / "a.vtt");
    // With 7-byte pieces, a line and its \r\n pair are split across reads. Each piece size must
    // still give the same .vtt bytes as a file conversion.
    for (size_t nPiece : {size_t{1} << 20, size_t{4096}, size_t{7}}) {
        CLibraryConversion conversion;
        // This asks for the cues that Cues() is checked against below.
        conversion.GatherCues(true);
        CTestSource source(list, nPiece);
        CTestSink sink;
        ASSERT_TRUE(conversion.Convert(source, sink)) << Utf8(conversion.Failure());
        EXPECT_BYTES_EQ(expected, sink.bytes);
        EXPECT_EQ(conversion.CueCount(), 20000u);
        ASSERT_EQ(conversion.Cues().size(), 20000u);
        EXPECT_EQ(conversion.LinesPassedOver(), 1u);
        const CLibraryCue& last = conversion.Cues().back();
        EXPECT_EQ(last.nLine, 20001u);
        EXPECT_TRUE(last.bTimed);
        EXPECT_EQ(last.nStartMs, 1165u);
        EXPECT_EQ(last.nEndMs, 3330u);
        EXPECT_TRUE(conversion.CueText(last) == u"line 19999 \u00e9t\u00e9");
    }
}

TEST(ConvertBytes, ASourceOrSinkThatFailsIsAFailureNotAConversion) {
    const std::string list = LongList();
    struct Case {
        const char* what;
        size_t nFailReadAt, nRefuseWriteAfter;
        const char* failure;
    };
    // The read failures come at byte 0 and inside the list. The refused write comes after 200000
    // bytes, well short of the whole output.
    const Case cases[] = {
        {"read error at the start", 0, std::string::npos, "cannot read <input>: "},
        {"read error in mid-list", 100000, std::string::npos, "cannot read <input>: "},
        {"write refused in mid-list", std::string::npos, 200000, "cannot write <output>: "},
    };
    for (const Case& c : cases) {
        CLibraryConversion conversion;
        CTestSource source(list, 4096, c.nFailReadAt);
        CTestSink sink(c.nRefuseWriteAfter);
        EXPECT_FALSE(conversion.Convert(source, sink)) << c.what;
        // rfind with position 0 checks that Failure() starts with the expected prefix.
        EXPECT_EQ(Utf8(conversion.Failure()).rfind(c.failure, 0), 0u)
            << c.what << ": " << Utf8(conversion.Failure());
        EXPECT_EQ(conversion.CueCount(), 0u) << c.what << ": no report of a conversion that failed";
    }
}

TEST(ConvertBytes, CuesLeftOutByAnOffsetAreNotListed) {
    CLibraryConversion conversion;
    std::string error;
    // The -2 s offset pushes the first cue, 0 to 1 s, wholly before zero, so that cue and the line
    // after it are absent from the output. The cue at 1 to 5 s keeps its line number 3 and is
    // expected at 0 to 3000 ms.
    ASSERT_TRUE(conversion.SetOption(u"offset", CString(u"-00:00:02.000"), "-00:00:02.000", error)) << error;
    // CheckOptions runs after the options are set and before Convert.
    ASSERT_TRUE(conversion.CheckOptions(error, error)) << error;
    conversion.GatherCues(true);
    CTestSource source("1 00:00:00:00 00:00:01:00 gone\nstill gone\n2 00:00:01:00 00:00:05:00 kept\n",
                       1 << 20);
    CTestSink sink;
    ASSERT_TRUE(conversion.Convert(source, sink));
    ASSERT_EQ(conversion.Cues().size(), 1u);
    EXPECT_EQ(conversion.Cues()[0].nLine, 3u);
    EXPECT_EQ(conversion.Cues()[0].nStartMs, 0u);
    EXPECT_EQ(conversion.Cues()[0].nEndMs, 3000u);
    EXPECT_TRUE(conversion.CueText(conversion.Cues()[0]) == u"kept");
    EXPECT_EQ(sink.bytes.find("gone"), std::string::npos);
}

} // namespace
