// CInputFile on POSIX. POSIX has no share modes: nothing stops another program from writing the file
// while it is read, so the reader sees whatever bytes are there when it reads them.
#include "platform/input_file.h"
#include "platform/posix/folder_posix.h"
#include "platform/posix/path_codec.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

struct CInputFile::Impl {
    int fd = -1;
    bool bOwned = true;     // false for standard input, which stays open
    bool bCanSeek = true;   // false for a pipe, a terminal or a socket
    off_t nStartOffset = 0; // where standard input stood when it was opened
    ~Impl() {
        if (fd >= 0 && bOwned)
            close(fd);
    }
};

CInputFile::CInputFile() = default;
CInputFile::~CInputFile() = default;

bool CInputFile::Open(const CString& strPath) {
    CFolder folder;
    CString strName;
    if (!folder.OpenParentOf(strPath, strName)) {
        Close();
        m_nLastError = folder.LastError();
        return false;
    }
    return Open(folder, strName);
}

bool CInputFile::Open(const CFolder& folder, const CString& strName, bool bFollowLink) {
    Close();
    m_nLastError = 0;
    std::string name;
    if (!EncodeNativePath(strName, name) || name.empty() || name.find('/') != std::string::npos) {
        m_nLastError = EINVAL;
        return false;
    }
    if (!folder.IsOpen()) {
        m_nLastError = EBADF;
        return false;
    }
    auto impl = std::make_unique<Impl>();
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer. It stays set: reads of a regular
    // file ignore it, and clearing it would cost two more system calls for every file.
    int dirfd = FolderDescriptor(folder);
    impl->fd = openat(dirfd, name.c_str(),
                      O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (bFollowLink ? 0 : O_NOFOLLOW));
    if (impl->fd < 0) {
        int err = errno;
        // O_NOFOLLOW refuses a link with ELOOP (EMLINK on some systems); the name is a single one,
        // so nothing else can have been a link.
        if (!bFollowLink && (err == ELOOP || err == EMLINK))
            m_nLastError = kErrorIsLink;
        else
            m_nLastError = static_cast<unsigned long>(err);
        return false;
    }
    struct stat st;
    if (fstat(impl->fd, &st) != 0) {
        m_nLastError = static_cast<unsigned long>(errno);
        return false;
    }
    // A folder, a pipe or a device (a "x.txt" that is /dev/zero would stream forever) is not input.
    if (!S_ISREG(st.st_mode)) {
        m_nLastError = kErrorNotRegularFile;
        return false;
    }
    m_pImpl = std::move(impl);
    return true;
}

bool CInputFile::OpenStandardInput() {
    Close();
    m_nLastError = 0;
    auto impl = std::make_unique<Impl>();
    impl->fd = STDIN_FILENO;
    impl->bOwned = false;
    struct stat st;
    if (fstat(impl->fd, &st) != 0) {
        m_nLastError = static_cast<unsigned long>(errno);
        return false;
    }
    // A folder given as standard input fails at its first read.
    impl->nStartOffset = S_ISREG(st.st_mode) ? lseek(impl->fd, 0, SEEK_CUR) : -1;
    impl->bCanSeek = impl->nStartOffset >= 0;
    m_pImpl = std::move(impl);
    return true;
}

bool CInputFile::CanSeek() const {
    return m_pImpl && m_pImpl->bCanSeek;
}

long long CInputFile::Read(void* buf, size_t n) {
    if (!m_pImpl) {
        m_nLastError = EBADF;
        return -1;
    }
    // Some systems refuse counts above INT_MAX; callers loop anyway.
    n = std::min<size_t>(n, size_t{1} << 30);
    for (;;) {
        ssize_t got = read(m_pImpl->fd, buf, n);
        if (got >= 0)
            return static_cast<long long>(got);
        if (errno == EINTR)
            continue;
        // A pipe handed over in non-blocking mode (files are opened so, but ignore it): wait for it.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd p = {m_pImpl->fd, POLLIN, 0};
            if (poll(&p, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
        m_nLastError = static_cast<unsigned long>(errno);
        return -1;
    }
}

bool CInputFile::Seek(unsigned long long nOffset) {
    if (!m_pImpl) {
        m_nLastError = EBADF;
        return false;
    }
    if (!m_pImpl->bCanSeek) {
        m_nLastError = ESPIPE;
        return false;
    }
    const auto nStart = static_cast<unsigned long long>(m_pImpl->nStartOffset);
    if (nOffset > static_cast<unsigned long long>(std::numeric_limits<off_t>::max()) - nStart) {
        m_nLastError = EINVAL;
        return false;
    }
    if (lseek(m_pImpl->fd, static_cast<off_t>(nStart + nOffset), SEEK_SET) < 0) {
        m_nLastError = static_cast<unsigned long>(errno);
        return false;
    }
    return true;
}

void CInputFile::Close() {
    // The descriptor is closed by Impl (not standard input's); a failing close of a file only read loses
    // nothing.
    m_pImpl.reset();
}

bool CInputFile::IsOpen() const {
    return m_pImpl != nullptr;
}
