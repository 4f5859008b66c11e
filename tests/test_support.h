// Helpers shared by the unit tests: temporary folders, byte fixtures and readable byte diffs.
#pragma once

#include "platform/cstring.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class CTempDir {
  public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The folder, or a path inside it, as the program takes paths.
    CString Str() const { return ToCString(m_path); }
    CString Str(const std::filesystem::path& relative) const { return ToCString(m_path / relative); }

    static CString ToCString(const std::filesystem::path& p);

  private:
    std::filesystem::path m_path;
};

void WriteBytes(const std::filesystem::path& p, std::string_view bytes);
// The names in a folder, hidden ones included: a temporary file left behind shows up here.
std::set<std::string> NamesIn(const std::filesystem::path& folder);
std::string ReadBytes(const std::filesystem::path& p);
// All that was written to f (a std::tmpfile() a child wrote to), read from its start.
std::string ReadStream(std::FILE* f);

// "41 42 0d 0a" for "AB\r\n".
std::string Hex(std::string_view bytes);

// A gtest assertion for byte strings that prints both sides in hex with the first difference marked.
::testing::AssertionResult BytesEqual(std::string_view expected, std::string_view actual);

// UTF-16 literal helpers for readable failure output.
std::string Utf16ForDisplay(std::u16string_view s);

} // namespace testing_support

#define EXPECT_BYTES_EQ(expected, actual) EXPECT_TRUE(::testing_support::BytesEqual((expected), (actual)))
