// CFileFind on POSIX: opendir/readdir for "*" and "*.*", lstat for one plain name. The listing's own
// entry type (d_type) tells folders from files; only links and entries of unknown type cost a stat.
//
// The listing root is made absolute with the current folder and tidied (doubled separators and "."
// folders go), but links and ".." are left as written: the root names the folder the way the caller
// reached it. Only "*" and "*.*" are wildcards; any other name, even one holding '*' or '?' (both legal
// in a POSIX name), is looked up as it stands.
#include "platform/file_find.h"
#include "platform/posix/path_codec.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

struct CListedEntry {
    std::string name;
    unsigned char type = DT_UNKNOWN; // as the listing says: DT_DIR, DT_REG, DT_LNK, ...
};

struct CFileFind::Impl {
    std::string root; // native bytes, ends with exactly one '/'
    CString strRoot;
    std::vector<CListedEntry> names; // sorted; a stat is made for the current entry only, when needed
    size_t nNext = 0;
    size_t nCurrent = 0;
    bool bHasCurrent = false;
    bool bAttributesKnown = false;
    DWORD dwAttributes = 0;
};

namespace {

struct DirCloser {
    void operator()(DIR* p) const { closedir(p); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct FreeDeleter {
    void operator()(char* p) const { free(p); }
};

bool IsDotsName(std::string_view name) {
    return name == "." || name == "..";
}

// "/abs/folder/" for a folder part as written in a pattern ("", "sub/", "/x//y/./").
bool MakeRoot(std::string_view folder, std::string& root, int& err) {
    std::string abs;
    if (folder.empty() || folder[0] != '/') {
        std::unique_ptr<char, FreeDeleter> cwd(getcwd(nullptr, 0));
        if (!cwd) {
            err = errno;
            return false;
        }
        abs = cwd.get();
        abs += '/';
    }
    abs += folder;

    root = "/";
    size_t pos = 0;
    while (pos < abs.size()) {
        size_t end = abs.find('/', pos);
        if (end == std::string::npos)
            end = abs.size();
        std::string_view part(abs.data() + pos, end - pos);
        if (!part.empty() && part != ".") {
            root += part;
            root += '/';
        }
        pos = end + 1;
    }
    return true;
}

bool SplitPattern(std::string_view pattern, std::string& root, std::string& name, int& err) {
    size_t slash = pattern.rfind('/');
    std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : pattern.substr(0, slash + 1);
    name = pattern.substr(slash == std::string_view::npos ? 0 : slash + 1);
    return MakeRoot(folder, root, err);
}

bool ListFolder(CFileFind::Impl& impl, int& err) {
    DirHandle dir(opendir(impl.root.c_str()));
    if (!dir) {
        err = errno;
        return false;
    }
    for (;;) {
        errno = 0;
        dirent* ent = readdir(dir.get());
        if (!ent) {
            // A listing cut short by an error would silently miss entries: fail it instead.
            if (errno != 0) {
                err = errno;
                return false;
            }
            break;
        }
        impl.names.push_back({ent->d_name, ent->d_type});
    }
    // readdir's order is the file system's hash order; sort so that a walk is repeatable.
    std::sort(impl.names.begin(), impl.names.end(),
              [](const CListedEntry& a, const CListedEntry& b) { return a.name < b.name; });
    return true;
}

bool LookUpName(std::string_view name, CFileFind::Impl& impl, int& err) {
    std::string path = impl.root;
    path += name;
    // lstat: a dangling link is still an entry of its folder.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        err = errno;
        return false;
    }
    impl.names.push_back({std::string(name), S_ISDIR(st.st_mode)   ? static_cast<unsigned char>(DT_DIR)
                                             : S_ISLNK(st.st_mode) ? static_cast<unsigned char>(DT_LNK)
                                                                   : static_cast<unsigned char>(DT_REG)});
    return true;
}

// A pattern that ends in '/' names that folder itself ("/", "dir/", "dir//").
bool LookUpFolder(const std::string& pattern, CFileFind::Impl& impl, int& err) {
    struct stat st;
    if (stat(pattern.c_str(), &st) != 0) {
        err = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        err = ENOTDIR;
        return false;
    }
    std::string_view trimmed = pattern;
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    if (trimmed.empty() && !pattern.empty() && pattern[0] == '/') {
        // The root folder has no name in any folder: the entry is the root itself, named "".
        impl.root = "/";
        impl.names.push_back({std::string(), DT_DIR});
        return true;
    }
    std::string name;
    if (!SplitPattern(trimmed, impl.root, name, err))
        return false;
    impl.names.push_back({std::move(name), DT_DIR});
    return true;
}

} // namespace

CFileFind::CFileFind() = default;
CFileFind::~CFileFind() = default;

BOOL CFileFind::FindFile(const CString& strPattern, DWORD /*dwUnused*/) {
    Close();
    m_nLastError = 0;
    std::string pattern;
    if (!EncodeNativePath(strPattern, pattern)) {
        m_nLastError = EINVAL;
        return FALSE;
    }
    if (pattern.empty()) {
        m_nLastError = ENOENT;
        return FALSE;
    }

    auto impl = std::make_unique<Impl>();
    int err = 0;
    bool bOk = false;
    if (pattern.back() == '/') {
        bOk = LookUpFolder(pattern, *impl, err);
    } else {
        std::string name;
        bOk = SplitPattern(pattern, impl->root, name, err);
        if (bOk && (name == "*" || name == "*.*"))
            bOk = ListFolder(*impl, err);
        else if (bOk)
            bOk = LookUpName(name, *impl, err);
    }
    if (!bOk) {
        m_nLastError = static_cast<unsigned long>(err);
        return FALSE;
    }
    if (impl->names.empty())
        return FALSE;
    impl->strRoot = DecodeNativePath(impl->root);
    m_pImpl = std::move(impl);
    return TRUE;
}

BOOL CFileFind::FindNextFile() {
    if (!m_pImpl || m_pImpl->nNext >= m_pImpl->names.size())
        return FALSE;
    m_pImpl->nCurrent = m_pImpl->nNext++;
    m_pImpl->bHasCurrent = true;
    m_pImpl->bAttributesKnown = false;
    return m_pImpl->nNext < m_pImpl->names.size() ? TRUE : FALSE;
}

void CFileFind::Close() {
    m_pImpl.reset();
}

BOOL CFileFind::IsDots() const {
    if (!m_pImpl || !m_pImpl->bHasCurrent)
        return FALSE;
    return IsDotsName(m_pImpl->names[m_pImpl->nCurrent].name) ? TRUE : FALSE;
}

BOOL CFileFind::MatchesMask(DWORD dwMask) const {
    if (!m_pImpl || !m_pImpl->bHasCurrent)
        return FALSE;
    Impl& impl = *m_pImpl;
    if (!impl.bAttributesKnown) {
        const CListedEntry& entry = impl.names[impl.nCurrent];
        const std::string& name = entry.name;
        impl.dwAttributes = 0;
        if (IsDotsName(name) || entry.type == DT_DIR) {
            impl.dwAttributes = kAttributeDirectory;
        } else if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) {
            // stat follows links: a link to a folder is a folder entry, a dangling link a file entry.
            std::string path = impl.root + name;
            struct stat st;
            if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                impl.dwAttributes = kAttributeDirectory;
        }
        impl.bAttributesKnown = true;
    }
    return (impl.dwAttributes & dwMask) != 0 ? TRUE : FALSE;
}

CString CFileFind::GetFileName() const {
    if (!m_pImpl || !m_pImpl->bHasCurrent)
        return CString();
    return DecodeNativePath(m_pImpl->names[m_pImpl->nCurrent].name);
}

CString CFileFind::GetFilePath() const {
    if (!m_pImpl || !m_pImpl->bHasCurrent)
        return CString();
    return m_pImpl->strRoot + GetFileName();
}

CString CFileFind::GetFileTitle() const {
    return FileTitleOf(GetFileName());
}

CString CFileFind::GetRoot() const {
    return m_pImpl ? m_pImpl->strRoot : CString();
}
