// The Win32 file calls behind a seam, and the path forms they are given.
#include "platform/win32/file_calls_win32.h"

#include "platform/paths.h"

#include <string>
#include <vector>

CFileCalls& FileCalls() {
    static CFileCalls s_calls = {
        ::FindFirstFileExW,   ::FindNextFileW, ::FindClose,   ::GetFileAttributesW,
        ::SetFileAttributesW, ::CreateFileW,   ::MoveFileExW, ::DeleteFileW,
    };
    return s_calls;
}

namespace {

bool StartsWith(const std::u16string& s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && std::u16string_view(s).substr(0, prefix.size()) == prefix;
}

// "\\?\..." and "\\.\..." reach the system unparsed already.
bool IsRawForm(const std::u16string& s) {
    return StartsWith(s, u"\\\\?\\") || StartsWith(s, u"\\\\.\\");
}

bool IsDriveAbsolute(const std::u16string& s) {
    return s.size() >= 3 && ((s[0] >= u'A' && s[0] <= u'Z') || (s[0] >= u'a' && s[0] <= u'z')) &&
           s[1] == u':' && IsPathSeparator(s[2]);
}

bool IsUnc(const std::u16string& s) {
    return s.size() >= 3 && IsPathSeparator(s[0]) && IsPathSeparator(s[1]) && !IsPathSeparator(s[2]);
}

// The system's own full form of a relative, drive-relative ("C:x") or rooted ("\x") path. It also trims
// trailing dots and spaces, which is what the user means by such a path.
std::u16string SystemFullPath(const std::u16string& s) {
    const wchar_t* psz = reinterpret_cast<const wchar_t*>(s.c_str());
    DWORD nNeeded = GetFullPathNameW(psz, 0, nullptr, nullptr);
    if (nNeeded == 0)
        return std::u16string();
    std::u16string buf(nNeeded, u'\0');
    DWORD nLen = GetFullPathNameW(psz, nNeeded, reinterpret_cast<wchar_t*>(buf.data()), nullptr);
    if (nLen == 0 || nLen >= nNeeded)
        return std::u16string();
    buf.resize(nLen);
    return buf;
}

// Resolves a full path by its text alone: its root ("C:\" or "\\server\share"), then its components,
// "." dropped, ".." taking the one before it (never the root). Names are kept as they are, a trailing
// dot or space included: the system's own resolution would trim those.
std::u16string ResolveFullPath(const std::u16string& s) {
    std::u16string root;
    size_t nPos;
    if (IsDriveAbsolute(s)) {
        root = s.substr(0, 2) + u"\\";
        nPos = 3;
    } else {
        // "\\server\share": the two names after the leading separators.
        nPos = 2;
        for (int nName = 0; nName < 2; nName++) {
            while (nPos < s.size() && IsPathSeparator(s[nPos]))
                nPos++;
            size_t nEnd = nPos;
            while (nEnd < s.size() && !IsPathSeparator(s[nEnd]))
                nEnd++;
            root += u"\\" + s.substr(nPos, nEnd - nPos);
            nPos = nEnd;
        }
        root = u"\\" + root;
    }
    std::vector<std::u16string> names;
    while (nPos < s.size()) {
        if (IsPathSeparator(s[nPos])) {
            nPos++;
            continue;
        }
        size_t nEnd = nPos;
        while (nEnd < s.size() && !IsPathSeparator(s[nEnd]))
            nEnd++;
        std::u16string name = s.substr(nPos, nEnd - nPos);
        nPos = nEnd;
        if (name == u".")
            continue;
        if (name == u"..") {
            if (!names.empty())
                names.pop_back();
            continue;
        }
        names.push_back(std::move(name));
    }
    std::u16string full = root;
    for (size_t i = 0; i < names.size(); i++) {
        if (i > 0 || full.back() != u'\\')
            full += u'\\';
        full += names[i];
    }
    // A folder given with its separator keeps it ("C:\dir\" names the folder itself, and so does
    // "\\server\share\").
    if (IsPathSeparator(s.back()) && full.back() != u'\\')
        full += u'\\';
    return full;
}

} // namespace

CString FullPathOf(const CString& strPath) {
    std::u16string s = strPath.Str();
    if (s.empty() || IsRawForm(s))
        return strPath;
    if (!IsDriveAbsolute(s) && !IsUnc(s)) {
        s = SystemFullPath(s);
        if (s.empty() || IsRawForm(s))
            return CString(std::move(s));
        if (!IsDriveAbsolute(s) && !IsUnc(s))
            return CString();
    }
    return CString(ResolveFullPath(s));
}

CString ExtendedPathOf(const CString& strPath) {
    CString strFull = FullPathOf(strPath);
    const std::u16string& s = strFull.Str();
    if (s.empty() || IsRawForm(s))
        return strFull;
    if (IsUnc(s))
        return CString(u"\\\\?\\UNC\\" + s.substr(2));
    return CString(u"\\\\?\\" + s);
}

bool IsDeviceName(const CString& strName) {
    std::u16string name = strName.Str();
    size_t nSep = name.find_last_of(u"\\/");
    if (nSep != std::u16string::npos)
        name.erase(0, nSep + 1);
    // Whatever follows the first dot is an extension to the system, and trailing spaces do not count.
    size_t nDot = name.find(u'.');
    if (nDot != std::u16string::npos)
        name.erase(nDot);
    while (!name.empty() && name.back() == u' ')
        name.pop_back();
    for (char16_t& ch : name) {
        if (ch >= u'a' && ch <= u'z')
            ch = static_cast<char16_t>(ch - u'a' + u'A');
    }
    if (name == u"CON" || name == u"PRN" || name == u"AUX" || name == u"NUL")
        return true;
    return name.size() == 4 && (StartsWith(name, u"COM") || StartsWith(name, u"LPT")) && name[3] >= u'1' &&
           name[3] <= u'9';
}
