// Paths in the browser: the page names each file by its path in the folder the user chose or
// dropped, with "/" between folders. There are no links and no file identities to compare: a folder
// the browser hands over is a tree.
#include "platform/folder.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "platform/wasm/host.h"

#include <string>

const char16_t kPathSeparator = u'/';
const int kMaxPathChars = 4096;
const bool kNamesIgnoreCase = false;

bool IsPathSeparator(char16_t ch) {
    return ch == u'/';
}

bool GetFolderId(const CString&, CFolderId&) {
    return false;
}

bool IsLink(const CString&) {
    return false;
}

// The words the POSIX program uses for the same failures.
CString DescribeSystemError(unsigned long code) {
    switch (code) {
    case kErrorNotRegularFile:
        return CString(u"not a regular file");
    case kErrorTargetReadOnly:
        return CString(u"the file is read-only");
    case kErrorIsLink:
        return CString(u"a link");
    case kErrorFolderReplaced:
        return CString(u"the folder was moved or replaced during the walk");
    case kHostNotFound:
        return CString(u"No such file or directory");
    case kHostNotReadable:
        return CString(u"Permission denied");
    case kHostNoSpace:
        return CString(u"No space left on device");
    case kHostFailed:
        return CString(u"Input/output error");
    case kHostIsFolder:
        return CString(u"Is a directory");
    default:
        return AsciiToCString("unknown error " + std::to_string(code));
    }
}

std::string PathForDisplay(const CString& strPath) {
    std::string out;
    AppendUtf8OfUtf16(out, strPath.Str());
    return out;
}

std::string PathBytes(const CString& strPath) {
    return PathForDisplay(strPath);
}

bool IsNotFoundError(unsigned long nError) {
    return nError == kHostNotFound;
}

// The page writes each .vtt by its path; the folders of a path are made as it writes it.
bool MakeFolders(const CString&, unsigned long&) {
    return true;
}
