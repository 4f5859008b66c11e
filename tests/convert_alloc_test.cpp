// Running out of memory while one file converts: that file fails, its temporary file goes, and the walk
// goes on. Memory runs out on purpose here: this test program's operator new refuses any single
// allocation above a limit while one is set, as the system would refuse it under a memory limit.
#include "convert/convert_folder.h"
#include "convert/text_reader.h"

#include "platform/paths.h"
#include "tests/test_support.h"

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

size_t g_nRefuseAbove = 0; // 0: every allocation is served

void* Allocate(size_t n) {
    if (g_nRefuseAbove != 0 && n > g_nRefuseAbove)
        throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(size_t n) {
    return Allocate(n);
}
void* operator new[](size_t n) {
    return Allocate(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t& tag) noexcept {
    return operator new(n, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

using testing_support::CTempDir;
using testing_support::NamesIn;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

class CRecorder : public CConvertObserver {
  public:
    void OnConverted(const CFileReport& report) override {
        converted.push_back(testing_support::Utf16ForDisplay(report.strInput.Str()));
    }
    void OnFailure(const CString& strVerb, const CString& strPath, const CString& strReason) override {
        failures.push_back(
            testing_support::Utf16ForDisplay((strVerb + u" " + strPath + u": " + strReason).Str()));
    }
    std::vector<std::string> converted, failures;
};

struct RefuseAllocationsAbove {
    explicit RefuseAllocationsAbove(size_t n) { g_nRefuseAbove = n; }
    ~RefuseAllocationsAbove() { g_nRefuseAbove = 0; }
};

TEST(ConvertOutOfMemory, TheFileFailsAndTheWalkGoesOn) {
    CTempDir dir;
    // A long line comes in parts of up to kPartBytes characters, two bytes each: more than the limit
    // below, which the buffers of short lines stay well under.
    WriteBytes(dir.Path() / "a-huge.txt", "0;0;0;0 0;0;1;0 " + std::string(4 << 20, 'x') + "\n");
    WriteBytes(dir.Path() / "a-huge.vtt", "old");
    WriteBytes(dir.Path() / "b-small.txt", "0;0;0;0 0;0;1;0 small\n");
    CRecorder recorder;
    {
        RefuseAllocationsAbove limit(CSubtitleReader::kPartBytes * 3 / 2);
        ConvertFolder(dir.Str(), CString(), &recorder);
    }
    const std::string base = testing_support::Utf16ForDisplay((dir.Str() + kPathSeparator).Str());
    EXPECT_EQ(recorder.failures, std::vector<std::string>{"convert " + base + "a-huge.txt: out of memory"});
    EXPECT_EQ(recorder.converted, std::vector<std::string>{base + "b-small.txt"});
    EXPECT_EQ(ReadBytes(dir.Path() / "a-huge.vtt"), "old");
    EXPECT_EQ(NamesIn(dir.Path()),
              (std::set<std::string>{"a-huge.txt", "a-huge.vtt", "b-small.txt", "b-small.vtt"}));
}

} // namespace
