// COutputFile on POSIX: a hidden temporary file beside the target (".<name>.XXXXXX.part"), renamed
// over the target once complete. The rename is atomic because both names are in one folder.
//
// No fsync before the rename. The files written are derived data, made again by running the
// conversion again, and a flush to the disk for every file would make a walk over thousands of files
// wait on the disk thousands of times. Other programs never see a half-written target either way;
// only a crash of the whole system in the moments after a rename can leave a target short (ext4
// flushes a file replaced by rename on its own).
//
// A write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process unless it is ignored; with it
// ignored the write fails with EFBIG and Commit() keeps the old target. The program's entry points
// decide that disposition, not this class.
#include "platform/input_file.h" // kErrorNotRegularFile
#include "platform/output_file.h"
#include "platform/posix/path_codec.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kTempSuffix[] = ".part";
constexpr int kTempSuffixLength = sizeof(kTempSuffix) - 1;
// "." + stem + ".XXXXXX" + ".part" must fit in a name of 255 bytes (NAME_MAX on the usual file
// systems); a longer target name is cut short in the temporary name only.
constexpr size_t kMaxTempStem = 255 - 1 - 7 - kTempSuffixLength;

// The temporary file being written, for the interrupt handler: a fixed buffer, since a handler may
// only read memory that no allocation moves. The program has one thread and one output at a time.
char g_szPendingTemp[PATH_MAX];
volatile sig_atomic_t g_bPendingTemp = 0;

void SetPendingTemp(const std::string& path) {
    g_bPendingTemp = 0;
    if (path.empty() || path.size() >= sizeof g_szPendingTemp)
        return;
    std::memcpy(g_szPendingTemp, path.c_str(), path.size() + 1);
    g_bPendingTemp = 1;
}

void OnInterrupt(int nSignal) {
    if (g_bPendingTemp)
        unlink(g_szPendingTemp);
    // Then end as the signal would have ended the process.
    std::signal(nSignal, SIG_DFL);
    raise(nSignal);
}

} // namespace

void RemoveUnfinishedOutputOnInterrupt() {
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction sa = {};
        if (sigaction(nSignal, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN)
            continue; // started with the signal ignored (nohup): keep it so
        sa.sa_handler = OnInterrupt;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(nSignal, &sa, nullptr);
    }
}

struct COutputFile::Impl {
    int fd = -1;
    std::string tempPath;
    std::string targetPath;
    bool bFailed = false;

    ~Impl() { Remove(); }
    void Remove() {
        SetPendingTemp(std::string());
        if (fd >= 0)
            close(fd);
        fd = -1;
        if (!tempPath.empty())
            unlink(tempPath.c_str());
        tempPath.clear();
    }
};

COutputFile::COutputFile() = default;
COutputFile::~COutputFile() = default;

bool COutputFile::Create(const CString& strTargetPath) {
    Discard();
    m_nLastError = 0;
    std::string target;
    if (!EncodeNativePath(strTargetPath, target) || target.empty()) {
        m_nLastError = EINVAL;
        return false;
    }
    if (target.back() == '/') {
        m_nLastError = EISDIR;
        return false;
    }
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);

    struct stat st;
    bool bExists = stat(target.c_str(), &st) == 0;
    if (!bExists && errno != ENOENT) {
        m_nLastError = static_cast<unsigned long>(errno);
        return false;
    }
    if (bExists) {
        if (S_ISDIR(st.st_mode)) {
            m_nLastError = EISDIR;
            return false;
        }
        // A pipe or a device under the target's name is not replaced by a file.
        if (!S_ISREG(st.st_mode)) {
            m_nLastError = kErrorNotRegularFile;
            return false;
        }
        // access() lets root write anything, so a file without any write bit counts as read-only too.
        if ((st.st_mode & 0222) == 0 || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            m_nLastError = kErrorTargetReadOnly;
            return false;
        }
    }

    auto impl = std::make_unique<Impl>();
    impl->targetPath = target;
    std::string temp = folder + "." + name.substr(0, kMaxTempStem) + ".XXXXXX" + kTempSuffix;
    impl->fd = mkostemps(temp.data(), kTempSuffixLength, O_CLOEXEC);
    if (impl->fd < 0) {
        m_nLastError = static_cast<unsigned long>(errno);
        return false;
    }
    impl->tempPath = temp;
    SetPendingTemp(temp);

    // mkstemp makes the file 0600. Give it the mode the target has, or the one a new file gets.
    // Failures are passed over: some file systems (FAT) refuse chmod and chown, and the file is
    // still written.
    if (bExists) {
        if (st.st_uid != geteuid() || st.st_gid != getegid())
            (void)!fchown(impl->fd, st.st_uid, st.st_gid); // keeps the owner where allowed (root)
        fchmod(impl->fd, st.st_mode & 0777);
    } else {
        // umask can only be read by setting it; the program has one thread.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(impl->fd, 0666 & ~mask);
    }
    m_pImpl = std::move(impl);
    return true;
}

bool COutputFile::Write(const void* data, size_t n) {
    if (!m_pImpl || m_pImpl->fd < 0) {
        m_nLastError = EBADF;
        return false;
    }
    if (m_pImpl->bFailed)
        return false; // LastError still says what went wrong first
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t put = write(m_pImpl->fd, p, std::min<size_t>(n, size_t{1} << 30));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A short write is retried; the retry reports why (ENOSPC, EFBIG past RLIMIT_FSIZE).
            // write() returning 0 for a non-empty buffer says nothing; call it an I/O error.
            m_nLastError = put < 0 ? static_cast<unsigned long>(errno) : EIO;
            m_pImpl->bFailed = true;
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

bool COutputFile::Commit() {
    if (!m_pImpl || m_pImpl->fd < 0) {
        m_nLastError = EBADF;
        return false;
    }
    if (m_pImpl->bFailed) {
        Discard();
        return false;
    }
    int fd = m_pImpl->fd;
    m_pImpl->fd = -1;
    // close() is where some file systems (NFS) report a write that failed; Linux closes the
    // descriptor even when it reports an error, so it is never closed twice.
    if (close(fd) != 0) {
        unsigned long err = static_cast<unsigned long>(errno);
        Discard();
        m_nLastError = err;
        return false;
    }
    if (rename(m_pImpl->tempPath.c_str(), m_pImpl->targetPath.c_str()) != 0) {
        unsigned long err = static_cast<unsigned long>(errno);
        Discard();
        m_nLastError = err;
        return false;
    }
    m_pImpl->tempPath.clear(); // it is the target now
    SetPendingTemp(std::string());
    m_pImpl.reset();
    return true;
}

void COutputFile::Discard() {
    m_pImpl.reset(); // closes and removes the temporary file
}
