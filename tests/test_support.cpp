/*
 * Implements the shared test helpers: a temporary folder that picks a unique name and deletes
 * itself, raw byte reading and writing of files and streams, folder listings, and hex or escaped
 * renderings of byte and UTF-16 strings. BytesEqual uses Hex to report the first differing offset,
 * and tests reach it through EXPECT_BYTES_EQ.
 */
#include "tests/test_support.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

namespace testing_support {

namespace fs = std::filesystem;

CTempDir::CTempDir() {
    // Shared by every CTempDir in the process, so two folders made in the same clock tick still
    // get different names.
    static std::atomic<unsigned> s_nCounter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path base = fs::temp_directory_path();
    // Keeps trying names until create_directory reports a new folder; an existing name returns
    // false and the next counter value is tried.
    for (;;) {
        std::ostringstream name;
        name << "quorvale-test-" << stamp << "-" << s_nCounter++;
        fs::path candidate = base / name.str();
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            // Tests name their files relative to the folder's absolute path.
            m_path = fs::absolute(candidate);
            return;
        }
    }
}

CTempDir::~CTempDir() {
    // Every call here reports into an error code rather than throwing, so a cleanup that goes
    // wrong does not raise from the destructor.
    std::error_code ec;
    // Undo read-only bits that tests set, so that the whole tree can be removed.
    for (auto it =
             fs::recursive_directory_iterator(m_path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        // Links are passed over so that permissions are not changed on whatever a link points to.
        if (!it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    // The iterator does not visit the root itself, so its bits are added separately before
    // removal.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

CString CTempDir::ToCString(const fs::path& p) {
    return CString(p.u16string());
}

void WriteBytes(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream is checked after the write, so failing to open and failing to write both give a
    // non-fatal failure and the test goes on.
    if (!out)
        ADD_FAILURE() << "could not write fixture " << p.string();
}

std::set<std::string> NamesIn(const fs::path& folder) {
    std::set<std::string> names;
    // Lists only the folder's own entries; the throwing iterator makes an unreadable folder an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadStream(std::FILE* f) {
    std::string text;
    // Rewinding is needed because writing leaves the position at the end of what was written.
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    return text;
}

std::string Hex(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i++) {
        if (i)
            out += ' ';
        auto b = static_cast<unsigned char>(bytes[i]);
        // High nibble then low: byte 0x0d gives '0' then 'd'.
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

::testing::AssertionResult BytesEqual(std::string_view expected, std::string_view actual) {
    if (expected == actual)
        return ::testing::AssertionSuccess();
    // Stops at the first differing index, or at the shorter length when one side is a prefix of
    // the other: "AB" against "ABC" gives 2.
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        at++;
    return ::testing::AssertionFailure()
           << "bytes differ at offset " << at << "\n  expected (" << expected.size() << "): " << Hex(expected)
           << "\n  actual   (" << actual.size() << "): " << Hex(actual);
}

std::string Utf16ForDisplay(std::u16string_view s) {
    std::ostringstream out;
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7f)
            out << static_cast<char>(c);
        else
            out << "\\u" << std::hex << static_cast<unsigned>(c) << std::dec;
    }
    return out.str();
}

} // namespace testing_support
