// CFolder on POSIX: a descriptor of the folder, and every name opened relative to it.
#include "platform/posix/folder_posix.h"
#include "platform/posix/path_codec.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

CFolder::Impl::~Impl() {
    if (fd >= 0)
        close(fd);
}

int FolderDescriptor(const CFolder& folder) {
    return folder.Handle() ? folder.Handle()->fd : -1;
}

namespace {

struct FreeDeleter {
    void operator()(char* p) const { free(p); }
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Opens name in dirfd (AT_FDCWD for a path) as a folder. A folder that may be searched but not read
// is still held, for the names inside it (Linux's O_PATH), so that a file named in it can be converted.
bool OpenFolderAt(int dirfd, const char* name, bool bFollowLink, CFolder::Impl& impl, unsigned long& nError) {
    int flags = kFolderFlags | (bFollowLink ? 0 : O_NOFOLLOW);
    impl.fd = openat(dirfd, name, flags);
#ifdef O_PATH
    if (impl.fd < 0 && errno == EACCES) {
        impl.fd = openat(dirfd, name, O_PATH | O_DIRECTORY | O_CLOEXEC | (bFollowLink ? 0 : O_NOFOLLOW));
        if (impl.fd >= 0) {
            impl.bSearchOnly = true;
            return true;
        }
        errno = EACCES;
    }
#endif
    if (impl.fd >= 0)
        return true;
    int err = errno;
    nError = static_cast<unsigned long>(err);
    if (bFollowLink)
        return false;
    // O_NOFOLLOW refuses a link as the last name with ELOOP (EMLINK on some systems); the name is a
    // single one, so nothing else can have been a link.
    if (err == ELOOP || err == EMLINK) {
        nError = kErrorIsLink;
        return false;
    }
    if (err != ENOTDIR)
        return false;
        // With O_DIRECTORY, Linux refuses a link as not a folder. What stands there now, itself, tells
        // which it is; a folder found there is the one entered.
#ifdef O_PATH
    int fd = openat(dirfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !(S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        close(fd);
        nError = kErrorIsLink;
        return false;
    }
    impl.fd = openat(fd, ".", kFolderFlags);
    if (impl.fd >= 0) {
        close(fd);
        return true;
    }
    if (errno == EACCES) {
        impl.fd = fd;
        impl.bSearchOnly = true;
        return true;
    }
    nError = static_cast<unsigned long>(errno);
    close(fd);
#else
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        nError = kErrorIsLink;
#endif
    return false;
}

bool IdOf(int fd, CFolderId& id, unsigned long& nError) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        nError = static_cast<unsigned long>(errno);
        return false;
    }
    id.volume = static_cast<uint64_t>(st.st_dev);
    id.index = static_cast<uint64_t>(st.st_ino);
    return true;
}

} // namespace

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

CFolder::CFolder() = default;
CFolder::~CFolder() = default;

bool CFolder::Open(const CString& strPath) {
    Close();
    m_nLastError = 0;
    std::string path;
    if (!EncodeNativePath(strPath, path) || path.empty()) {
        m_nLastError = path.empty() ? ENOENT : EINVAL;
        return false;
    }
    std::string root;
    int err = 0;
    if (!MakeRoot(path, root, err)) {
        m_nLastError = static_cast<unsigned long>(err);
        return false;
    }
    auto impl = std::make_unique<Impl>();
    if (!OpenFolderAt(AT_FDCWD, path.c_str(), true, *impl, m_nLastError) ||
        !IdOf(impl->fd, m_id, m_nLastError))
        return false;
    m_strRoot = DecodeNativePath(root);
    m_pImpl = std::move(impl);
    return true;
}

bool CFolder::OpenParentOf(const CString& strPath, CString& strName) {
    const std::u16string& s = strPath.Str();
    size_t nSlash = s.rfind(u'/');
    if (nSlash == std::u16string::npos) {
        strName = strPath;
        return Open(CString(u"."));
    }
    strName = CString(s.substr(nSlash + 1));
    return Open(CString(nSlash == 0 ? std::u16string(u"/") : s.substr(0, nSlash)));
}

bool CFolder::OpenChild(const CFolder& parent, const CString& strName, bool bFollowLink) {
    Close();
    m_nLastError = 0;
    std::string name;
    if (!EncodeNativePath(strName, name) || name.empty() || name.find('/') != std::string::npos) {
        m_nLastError = EINVAL;
        return false;
    }
    if (!parent.IsOpen()) {
        m_nLastError = EBADF;
        return false;
    }
    auto impl = std::make_unique<Impl>();
    if (!OpenFolderAt(parent.m_pImpl->fd, name.c_str(), bFollowLink, *impl, m_nLastError) ||
        !IdOf(impl->fd, m_id, m_nLastError))
        return false;
    m_strRoot = parent.m_strRoot + strName + u"/";
    m_pImpl = std::move(impl);
    return true;
}

bool CFolder::ReopenAbove(const CFolder& child) {
    if (!child.IsOpen()) {
        m_nLastError = EBADF;
        return false;
    }
    auto impl = std::make_unique<Impl>();
    CFolderId id;
    if (!OpenFolderAt(child.m_pImpl->fd, "..", true, *impl, m_nLastError) ||
        !IdOf(impl->fd, id, m_nLastError))
        return false;
    if (!(id == m_id)) {
        m_nLastError = kErrorFolderReplaced;
        return false;
    }
    m_pImpl = std::move(impl);
    return true;
}

void CFolder::Close() {
    m_pImpl.reset();
    m_strRoot = CString();
    m_id = CFolderId();
}

bool CFolder::IsOpen() const {
    return m_pImpl != nullptr;
}

bool CFolder::GetEntryId(const CString& strName, CFolderId& id) const {
    std::string name;
    struct stat st;
    if (!m_pImpl || !EncodeNativePath(strName, name) || fstatat(m_pImpl->fd, name.c_str(), &st, 0) != 0)
        return false;
    id.volume = static_cast<uint64_t>(st.st_dev);
    id.index = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool MakeFolderIn(const CFolder& parent, const CString& strName, unsigned long& nError) {
    std::string name;
    if (!EncodeNativePath(strName, name) || name.empty() || name.find('/') != std::string::npos) {
        nError = EINVAL;
        return false;
    }
    if (!parent.IsOpen()) {
        nError = EBADF;
        return false;
    }
    if (mkdirat(FolderDescriptor(parent), name.c_str(), 0777) == 0 || errno == EEXIST)
        return true;
    nError = static_cast<unsigned long>(errno);
    return false;
}

size_t HeldFolderLimit() {
    // Half of what is left once the process's other files (standard streams, an input, an output, a
    // listing, a library's own) are counted, and no more than a walk ever needs to hold at once to go
    // fast: beyond that, coming back up costs a few more opens.
    constexpr size_t kOthers = 32;
    constexpr size_t kAtMost = 1024;
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kAtMost;
    size_t nFiles = static_cast<size_t>(limit.rlim_cur);
    return std::clamp<size_t>(nFiles > kOthers ? (nFiles - kOthers) / 2 : 0, 4, kAtMost);
}
