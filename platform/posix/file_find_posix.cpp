// CFileFind on POSIX: opendir/readdir for "*" and "*.*", lstat for one plain name. The listing's own
// entry type (d_type) tells folders from files; only links and entries of unknown type cost a stat.
// In a held folder (FindIn) the same is done relative to its descriptor: fdopendir, fstatat.
//
// The listing root is made absolute with the current folder and tidied (doubled separators and "."
// folders go), but links and ".." are left as written: the root names the folder the way the caller
// reached it. Only "*" and "*.*" are wildcards; any other name, even one holding '*' or '?' (both legal
// in a POSIX name), is looked up as it stands.
#include "platform/file_find.h"
#include "platform/posix/folder_posix.h"
#include "platform/posix/path_codec.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct CListedEntry {
    std::string name;
    unsigned char type = DT_UNKNOWN; // as the listing says: DT_DIR, DT_REG, DT_LNK, ...
};

struct CFileFind::Impl {
    const CFolder* pFolder = nullptr; // entries are looked at in this folder; else by root + name
    std::string root;                 // native bytes, ends with exactly one '/'
    CString strRoot;
    std::vector<CListedEntry> names; // sorted; a stat is made for the current entry only, when needed
    size_t nNext = 0;
    size_t nCurrent = 0;
    bool bHasCurrent = false;
    bool bAttributesKnown = false;
    DWORD dwAttributes = 0;
    unsigned long nFollowError = 0;

    // stat or lstat of an entry, in the held folder where there is one.
    int StatEntry(const std::string& name, struct stat& st, bool bFollow) const {
        if (pFolder)
            return fstatat(FolderDescriptor(*pFolder), name.c_str(), &st, bFollow ? 0 : AT_SYMLINK_NOFOLLOW);
        std::string path = root + name;
        return bFollow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    }
};

namespace {

struct DirCloser {
    void operator()(DIR* p) const { closedir(p); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool IsDotsName(std::string_view name) {
    return name == "." || name == "..";
}

bool SplitPattern(std::string_view pattern, std::string& root, std::string& name, int& err) {
    size_t slash = pattern.rfind('/');
    std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : pattern.substr(0, slash + 1);
    name = pattern.substr(slash == std::string_view::npos ? 0 : slash + 1);
    return MakeRoot(folder, root, err);
}

DIR* OpenListing(const CFileFind::Impl& impl, int& err) {
    if (!impl.pFolder) {
        DIR* dir = opendir(impl.root.c_str());
        if (!dir)
            err = errno;
        return dir;
    }
    const CFolder::Impl* folder = impl.pFolder->Handle();
    if (!folder) {
        err = EBADF;
        return nullptr;
    }
    if (folder->bSearchOnly) {
        err = EACCES;
        return nullptr;
    }
    // A listing of its own, from the start: the held descriptor keeps its place for the next one.
    int fd = openat(folder->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
        err = errno;
        if (fd >= 0)
            close(fd);
    }
    return dir;
}

bool ListFolder(CFileFind::Impl& impl, int& err) {
    DirHandle dir(OpenListing(impl, err));
    if (!dir)
        return false;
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
    // lstat: a dangling link is still an entry of its folder.
    struct stat st;
    if (impl.StatEntry(std::string(name), st, false) != 0) {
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

BOOL CFileFind::FindIn(const CFolder& folder, const CString& strName) {
    Close();
    m_nLastError = 0;
    if (!folder.IsOpen()) {
        m_nLastError = EBADF;
        return FALSE;
    }
    auto impl = std::make_unique<Impl>();
    impl->pFolder = &folder;
    int err = 0;
    bool bOk = false;
    if (strName.IsEmpty()) {
        bOk = ListFolder(*impl, err);
    } else {
        std::string name;
        if (!EncodeNativePath(strName, name) || name.find('/') != std::string::npos)
            err = EINVAL;
        else
            bOk = LookUpName(name, *impl, err);
    }
    if (!bOk) {
        m_nLastError = static_cast<unsigned long>(err);
        return FALSE;
    }
    if (impl->names.empty())
        return FALSE;
    impl->strRoot = folder.Root();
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
        impl.nFollowError = 0;
        if (IsDotsName(name) || entry.type == DT_DIR) {
            impl.dwAttributes = kAttributeDirectory;
        } else if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) {
            // stat follows links: a link to a folder is a folder entry, a dangling link a file entry.
            struct stat st;
            if (impl.StatEntry(name, st, true) == 0) {
                if (S_ISDIR(st.st_mode))
                    impl.dwAttributes = kAttributeDirectory;
            } else if (errno == ELOOP) {
                impl.nFollowError = ELOOP;
            }
        }
        impl.bAttributesKnown = true;
    }
    return (impl.dwAttributes & dwMask) != 0 ? TRUE : FALSE;
}

BOOL CFileFind::IsLink() const {
    if (!m_pImpl || !m_pImpl->bHasCurrent)
        return FALSE;
    const CListedEntry& entry = m_pImpl->names[m_pImpl->nCurrent];
    if (entry.type != DT_UNKNOWN)
        return entry.type == DT_LNK ? TRUE : FALSE;
    struct stat st;
    return m_pImpl->StatEntry(entry.name, st, false) == 0 && S_ISLNK(st.st_mode) ? TRUE : FALSE;
}

unsigned long CFileFind::GetFollowError() const {
    if (!MatchesMask(kAttributeDirectory) && m_pImpl)
        return m_pImpl->nFollowError;
    return 0;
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
