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
const bool kNamesIgnoreCase = false;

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

std::string PathBytes(const CString& strPath) {
    return NativePathForDisplay(strPath);
}

namespace {

bool MakeNativeFolders(const std::string& path, int& nErrno) {
    if (mkdir(path.c_str(), 0777) == 0)
        return true;
    nErrno = errno;
    if (nErrno == EEXIST) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return true;
        nErrno = ENOTDIR;
        return false;
    }
    // A folder above is missing: it first, then this one.
    size_t slash = path.find_last_not_of('/');
    slash = slash == std::string::npos ? std::string::npos : path.rfind('/', slash);
    if (nErrno != ENOENT || slash == std::string::npos || slash == 0)
        return false;
    if (!MakeNativeFolders(path.substr(0, slash), nErrno))
        return false;
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST)
        return true;
    nErrno = errno;
    return false;
}

} // namespace

bool MakeFolders(const CString& strPath, unsigned long& nError) {
    std::string path;
    if (!EncodeNativePath(strPath, path) || path.empty()) {
        nError = EINVAL;
        return false;
    }
    int nErrno = 0;
    if (!MakeNativeFolders(path, nErrno)) {
        nError = static_cast<unsigned long>(nErrno);
        return false;
    }
    return true;
}

bool IsNotFoundError(unsigned long nError) {
    return nError == ENOENT;
}
