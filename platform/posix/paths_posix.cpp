#include "platform/folder.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/posix/path_codec.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <sys/stat.h>

const char16_t kPathSeparator = u'/';
const int kMaxPathChars = 4096;

bool IsPathSeparator(char16_t ch) {
    return ch == u'/';
}

bool GetFolderId(const CString& strPath, CFolderId& id) {
    std::string path;
    if (!EncodeNativePath(strPath, path))
        return false;
    // stat, not lstat: a link to a folder and the folder itself are the same folder.
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    id.volume = static_cast<uint64_t>(st.st_dev);
    id.index = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool IsLink(const CString& strPath) {
    std::string path;
    struct stat st;
    return EncodeNativePath(strPath, path) && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

namespace {

// strerror_r comes in two flavours: GNU returns the text (maybe not in buf), XSI fills buf and
// returns 0. Overloading on the result type picks the right reading without a configure check.
[[maybe_unused]] const char* ErrorText(int rc, const char* buf) {
    return rc == 0 ? buf : nullptr;
}
[[maybe_unused]] const char* ErrorText(const char* text, const char*) {
    return text;
}

} // namespace

CString DescribeSystemError(unsigned long code) {
    if (code == kErrorNotRegularFile)
        return CString(u"not a regular file");
    if (code == kErrorTargetReadOnly)
        return CString(u"the file is read-only");
    if (code == kErrorIsLink)
        return CString(u"a link");
    if (code == kErrorFolderReplaced)
        return CString(u"the folder was moved or replaced during the walk");
    if (code > static_cast<unsigned long>(INT_MAX))
        return AsciiToCString("unknown error " + std::to_string(code));

    char buf[256] = {};
    const char* text = ErrorText(strerror_r(static_cast<int>(code), buf, sizeof(buf)), buf);
    std::string s = (text && *text) ? text : "unknown error " + std::to_string(code);
    // Some C libraries end their messages with a full stop; messages here never do.
    while (!s.empty() && (s.back() == '.' || s.back() == ' ' || s.back() == '\n'))
        s.pop_back();
    return DecodeNativePath(s);
}

std::string PathForDisplay(const CString& strPath) {
    return NativePathForDisplay(strPath);
}
