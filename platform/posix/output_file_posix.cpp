// COutputFile on POSIX. Where the file system allows (Linux, O_TMPFILE) the output is written to an
// anonymous file in the target's folder, which has no name until it is complete: whatever ends the
// process before then, SIGKILL included, leaves nothing behind. Commit() gives it a name with linkat():
// the target's own where there was none, else a hidden one renamed over the target at once (Linux has
// no linkat() that replaces a file, so for that instant a name shows). Elsewhere it is a hidden
// temporary file beside the target (".<name>.qvXXXXXX.part"), renamed over the target once complete,
// and removed by the signal handlers below if the process is ended before. A rename is atomic because
// both names are in one folder.
//
// SIGKILL can still leave a hidden name behind (in that instant, or all the time a named temporary
// file is written). Each temporary file is locked (flock) by its writer for as long as it writes, so
// RemoveAbandonedOutput knows one whose writer is gone, by its name, its header and a lock it can take:
// the walk removes such files from the folders it lists.
//
// Every call names the target's folder by the descriptor its CFolder holds (openat, linkat, renameat,
// unlinkat): the file is made, named and put in place in the folder that was opened, even if that
// folder is renamed, or a link put where it stood, meanwhile.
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
#include "platform/posix/output_file_posix.h"
#include "platform/input_file.h" // kErrorNotRegularFile
#include "platform/output_file.h"
#include "platform/posix/folder_posix.h"
#include "platform/posix/path_codec.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr char kTempSuffix[] = ".part";
constexpr int kTempSuffixLength = sizeof(kTempSuffix) - 1;
// The mark of our temporary files, before the six characters that tell them apart.
constexpr char kTempTag[] = ".qv";
constexpr int kTempTagLength = sizeof(kTempTag) - 1;
// "." + stem + ".qvXXXXXX" + ".part" must fit in a name of 255 bytes (NAME_MAX on the usual file
// systems); a longer target name is cut short in the temporary name only.
constexpr size_t kMaxTempStem = 255 - 1 - kTempTagLength - 6 - kTempSuffixLength;
// What every output begins with: the UTF-8 byte-order mark and the header.
constexpr char kOutputStart[] = "\xEF\xBB\xBFWEBVTT";
constexpr size_t kOutputStartLength = sizeof(kOutputStart) - 1;

// The temporary file being written, for the interrupt handler: its folder's descriptor and its name in
// a fixed buffer, since a handler may only read memory that no allocation moves. The program has one
// thread and one output at a time.
char g_szPendingTemp[NAME_MAX + 1];
int g_nPendingFolder = -1;
volatile sig_atomic_t g_bPendingTemp = 0;

void SetPendingTemp(int nFolder, const std::string& name) {
    g_bPendingTemp = 0;
    if (name.empty() || name.size() >= sizeof g_szPendingTemp)
        return;
    // The name must be whole before the handler may see the flag: keep the compiler from moving the
    // copy past it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(g_szPendingTemp, name.c_str(), name.size() + 1);
    g_nPendingFolder = nFolder;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_bPendingTemp = 1;
}

void ForgetPendingTemp() {
    g_bPendingTemp = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Holds every signal back for its lifetime, so that a temporary file made in that time is known to
// the handler before a signal can end the process.
class CSignalsHeld {
  public:
    CSignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &m_old);
    }
    ~CSignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }
    CSignalsHeld(const CSignalsHeld&) = delete;
    CSignalsHeld& operator=(const CSignalsHeld&) = delete;

  private:
    sigset_t m_old;
};

void OnInterrupt(int nSignal) {
    if (g_bPendingTemp)
        unlinkat(g_nPendingFolder, g_szPendingTemp, 0);
    // Then end as the signal would have ended the process.
    std::signal(nSignal, SIG_DFL);
    raise(nSignal);
}

bool g_bAnonymousAllowed = true;

// Where the kernel will not name an anonymous file from its descriptor, it is named through
// /proc/self/fd (LinkAnonymous); without /proc mounted, the named temporary file serves.
bool CanNameAnonymousFiles() {
    static const bool s_bCan = access("/proc/self/fd", X_OK) == 0;
    return s_bCan;
}

// A file with no name in the folder dirfd, or -1 where the system or the file system has no such
// thing (EOPNOTSUPP; EISDIR or EINVAL from kernels before 3.11). It gets the mode any new file gets
// there (0666 less the umask, or the folder's default ACL) from the kernel, so a new target needs no
// umask look-up and no chmod; nobody else can open a file without a name meanwhile.
int OpenAnonymous(int dirfd) {
#ifdef O_TMPFILE
    if (!g_bAnonymousAllowed || !CanNameAnonymousFiles())
        return -1;
    return openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
    (void)dirfd;
    return -1;
#endif
}

// Gives the anonymous file fd the name name in the folder dirfd. Newer kernels let a process name a
// file it opened itself straight from its descriptor; older ones want a privilege for that and answer
// ENOENT, and then the file is named through /proc for the rest of the process. The direct way spares
// the kernel a walk through /proc for every file.
bool LinkAnonymous(int fd, int dirfd, const std::string& name) {
    static bool s_bDirectRefused = false;
    if (!s_bDirectRefused) {
        if (linkat(fd, "", dirfd, name.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != ENOENT)
            return false;
    }
    std::string fdPath = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, fdPath.c_str(), dirfd, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return false;
    // ENOENT came from the refusal, not from a folder gone meanwhile.
    s_bDirectRefused = true;
    return true;
}

// ".<name>.qvXXXXXX.part", the X's mixed from the clock, the process and a counter: what mkstemp does,
// for a name made in a held folder.
std::string HiddenName(const std::string& name) {
    static unsigned long long s_nSerial = 0;
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long nMix = (static_cast<unsigned long long>(now.tv_nsec) << 16) ^
                              (static_cast<unsigned long long>(getpid()) << 40) ^
                              (++s_nSerial * 0x9E3779B97F4A7C15ull);
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string x;
    for (int i = 0; i < 6; i++, nMix /= 62)
        x += kChars[nMix % 62];
    return "." + name.substr(0, kMaxTempStem) + kTempTag + x + kTempSuffix;
}

// Whether name has the form HiddenName gives.
bool IsHiddenName(std::string_view name) {
    const size_t nFixed = kTempTagLength + 6 + kTempSuffixLength;
    if (name.size() < 2 + nFixed || name[0] != '.' || !name.ends_with(kTempSuffix))
        return false;
    std::string_view tail = name.substr(name.size() - nFixed);
    if (!tail.starts_with(kTempTag))
        return false;
    for (char c : tail.substr(kTempTagLength, 6))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// The writer's mark that it is still at work: a lock on the file, which the system lets go when the
// process ends however it ends. Where the file system has no such locks, none is taken, and no file
// of it is ever taken for abandoned. false only where another process holds the lock: one that took
// a file just made for abandoned, and is about to remove it.
bool LockAsWriter(int fd) {
    int nResult;
    while ((nResult = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return nResult == 0 || errno != EWOULDBLOCK;
}

// Every signal whose default action ends the process. SIGKILL cannot be caught.
std::vector<int> TerminatingSignals() {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPOLL
    signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
#ifdef SIGRTMIN
    for (int n = SIGRTMIN; n <= SIGRTMAX; n++)
        signals.push_back(n);
#endif
    return signals;
}

} // namespace

void RemoveUnfinishedOutputOnInterrupt() {
    for (int nSignal : TerminatingSignals()) {
        struct sigaction sa = {};
        // Only where the default would end the process: a signal ignored at start (nohup) stays
        // ignored, and a handler already in place (a sanitizer's) stays in place.
        if (sigaction(nSignal, nullptr, &sa) != 0 || (sa.sa_flags & SA_SIGINFO) || sa.sa_handler != SIG_DFL)
            continue;
        sa.sa_handler = OnInterrupt;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(nSignal, &sa, nullptr);
    }
}

void AllowAnonymousOutputFiles(bool bAllowed) {
    g_bAnonymousAllowed = bAllowed;
}

struct COutputFile::Impl {
    std::unique_ptr<CFolder> pOwnFolder; // the target's folder, where the caller named it by a path
    int fd = -1;
    int dirfd = -1;          // the target's folder, held by its CFolder (gone after this)
    bool bAnonymous = false; // fd is a file without a name (O_TMPFILE)
    std::string tempName;    // the temporary file's name in that folder, while it has one
    std::string name;        // the target's name
    bool bTargetExisted = false;
    bool bFailed = false;

    ~Impl() { Remove(); }
    void Remove() {
        if (fd >= 0)
            close(fd);
        fd = -1;
        // Removed before the handler forgets it: a signal in between removes it once more, harmlessly.
        if (!tempName.empty())
            unlinkat(dirfd, tempName.c_str(), 0);
        tempName.clear();
        ForgetPendingTemp();
    }
};

COutputFile::COutputFile() = default;
COutputFile::~COutputFile() = default;

namespace {

// The target's native name in the held folder dirfd, and whether a file stands there (st then tells
// what it is) that may be replaced. false with the error code where Create must refuse. With
// bFollowLink false a link there is what is replaced, as it stands: what it leads to is not looked at,
// bExists is true and bLink tells.
bool CheckTarget(int dirfd, const CString& strName, bool bFollowLink, std::string& target, bool& bExists,
                 bool& bLink, struct stat& st, unsigned long& nError) {
    bLink = false;
    if (dirfd < 0) {
        nError = EBADF;
        return false;
    }
    if (!EncodeNativePath(strName, target) || target.empty()) {
        nError = target.empty() && strName.IsEmpty() ? EISDIR : EINVAL;
        return false;
    }
    if (target.find('/') != std::string::npos) {
        nError = EINVAL;
        return false;
    }
    bExists = fstatat(dirfd, target.c_str(), &st, bFollowLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    if (!bExists && errno != ENOENT) {
        nError = static_cast<unsigned long>(errno);
        return false;
    }
    bLink = bExists && S_ISLNK(st.st_mode);
    if (bExists && !bLink) {
        if (S_ISDIR(st.st_mode)) {
            nError = EISDIR;
            return false;
        }
        // A pipe or a device under the target's name is not replaced by a file.
        if (!S_ISREG(st.st_mode)) {
            nError = kErrorNotRegularFile;
            return false;
        }
        // access() lets root write anything, so a file without any write bit counts as read-only too.
        if ((st.st_mode & 0222) == 0 || faccessat(dirfd, target.c_str(), W_OK, AT_EACCESS) != 0) {
            nError = kErrorTargetReadOnly;
            return false;
        }
    }
    return true;
}

} // namespace

bool CanReplaceTarget(const CFolder& folder, const CString& strName, unsigned long& nError,
                      bool bFollowLink) {
    std::string target;
    bool bExists = false, bLink = false;
    struct stat st;
    return CheckTarget(FolderDescriptor(folder), strName, bFollowLink, target, bExists, bLink, st, nError);
}

bool CanReplaceTarget(const CString& strTargetPath, unsigned long& nError) {
    CFolder folder;
    CString strName;
    if (!folder.OpenParentOf(strTargetPath, strName)) {
        nError = folder.LastError();
        return false;
    }
    return CanReplaceTarget(folder, strName, nError);
}

bool COutputFile::Create(const CString& strTargetPath) {
    auto pFolder = std::make_unique<CFolder>();
    CString strName;
    if (!pFolder->OpenParentOf(strTargetPath, strName)) {
        Discard();
        m_nLastError = pFolder->LastError();
        return false;
    }
    if (!Create(*pFolder, strName))
        return false;
    m_pImpl->pOwnFolder = std::move(pFolder);
    return true;
}

bool COutputFile::Create(const CFolder& folder, const CString& strName, bool bFollowLink) {
    Discard();
    m_nLastError = 0;
    std::string name;
    bool bExists = false, bLink = false;
    struct stat st;
    if (!CheckTarget(FolderDescriptor(folder), strName, bFollowLink, name, bExists, bLink, st, m_nLastError))
        return false;

    auto impl = std::make_unique<Impl>();
    impl->dirfd = FolderDescriptor(folder);
    impl->name = name;
    impl->bTargetExisted = bExists;
    impl->fd = OpenAnonymous(impl->dirfd);
    impl->bAnonymous = impl->fd >= 0;
    if (impl->bAnonymous)
        LockAsWriter(impl->fd); // nobody else can reach a file without a name
    int err = EEXIST;
    for (int nTry = 0; !impl->bAnonymous && impl->fd < 0 && nTry < 100; nTry++) {
        std::string temp = HiddenName(name);
        CSignalsHeld held;
        impl->fd =
            openat(impl->dirfd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        err = errno;
        if (impl->fd >= 0) {
            // Before it was locked, another run may have taken it for abandoned (and removed it).
            struct stat made;
            if (!LockAsWriter(impl->fd) || (fstat(impl->fd, &made) == 0 && made.st_nlink == 0)) {
                close(impl->fd);
                impl->fd = -1;
                continue;
            }
            impl->tempName = temp;
            SetPendingTemp(impl->dirfd, temp);
        } else if (err != EEXIST) {
            break;
        }
    }
    if (impl->fd < 0) {
        m_nLastError = static_cast<unsigned long>(err);
        return false;
    }

    // Give the temporary file the mode the target has, or (a named one, made 0600) the one a new file
    // gets: a link not followed is replaced by a new file. Failures are passed over: some file systems
    // (FAT) refuse chmod and chown, and the file is still written.
    if (bExists && !bLink) {
        if (st.st_uid != geteuid() || st.st_gid != getegid())
            (void)!fchown(impl->fd, st.st_uid, st.st_gid); // keeps the owner where allowed (root)
        fchmod(impl->fd, st.st_mode & 0777);
    } else if (!impl->bAnonymous) {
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

namespace {

// Gives the complete anonymous file a name. A target that did not exist takes the file's name at once:
// nothing else is ever named. Otherwise a hidden name, which Commit() renames over the target at once;
// errno says why when it fails.
bool NameAnonymousFile(COutputFile::Impl& impl) {
    bool bNamed = false;
    if (!impl.bTargetExisted) {
        bNamed = LinkAnonymous(impl.fd, impl.dirfd, impl.name);
        if (!bNamed && errno != EEXIST)
            return false;
        // EEXIST: made meanwhile, or a link that leads nowhere; replaced by a rename like any target.
    }
    for (int nTry = 0; !bNamed && nTry < 100; nTry++) {
        std::string temp = HiddenName(impl.name);
        CSignalsHeld held;
        if (LinkAnonymous(impl.fd, impl.dirfd, temp)) {
            impl.tempName = temp;
            SetPendingTemp(impl.dirfd, temp);
            bNamed = true;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return bNamed;
}

} // namespace

bool COutputFile::Commit() {
    if (!m_pImpl || m_pImpl->fd < 0) {
        m_nLastError = EBADF;
        return false;
    }
    if (m_pImpl->bFailed) {
        Discard();
        return false;
    }
    if (m_pImpl->bAnonymous && !NameAnonymousFile(*m_pImpl)) {
        unsigned long err = static_cast<unsigned long>(errno);
        Discard();
        m_nLastError = err;
        return false;
    }
    // The anonymous file is closed once it is in place, so that its hidden name shows for no longer
    // than the rename. The file systems that have anonymous files report a failed write at write(),
    // not at close().
    if (m_pImpl->fd >= 0 && !m_pImpl->bAnonymous) {
        // close() is where some file systems (NFS) report a write that failed; Linux closes the
        // descriptor even when it reports an error, so it is never closed twice. A second descriptor
        // keeps the writer's lock until the file is in place.
        int fd = m_pImpl->fd;
        m_pImpl->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (close(fd) != 0) {
            unsigned long err = static_cast<unsigned long>(errno);
            Discard();
            m_nLastError = err;
            return false;
        }
    }
    if (!m_pImpl->tempName.empty() &&
        renameat(m_pImpl->dirfd, m_pImpl->tempName.c_str(), m_pImpl->dirfd, m_pImpl->name.c_str()) != 0) {
        unsigned long err = static_cast<unsigned long>(errno);
        Discard();
        m_nLastError = err;
        return false;
    }
    m_pImpl->tempName.clear(); // it is the target now
    ForgetPendingTemp();
    m_pImpl.reset(); // closes the file, now in place
    return true;
}

bool IsTemporaryOutputName(const CString& strName) {
    // Asked of every file a walk lists: most names end otherwise.
    if (!std::u16string_view(strName.Str()).ends_with(u".part"))
        return false;
    std::string name;
    return EncodeNativePath(strName, name) && IsHiddenName(name);
}

bool RemoveAbandonedOutput(const CFolder& folder, const CString& strName) {
    int dirfd = FolderDescriptor(folder);
    std::string name;
    if (dirfd < 0 || !EncodeNativePath(strName, name) || !IsHiddenName(name))
        return false;
    int fd = openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st, now;
    char start[kOutputStartLength];
    ssize_t nRead = 0;
    bool bOurs = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                 ((nRead = pread(fd, start, sizeof start, 0)) == 0 ||
                  (nRead == static_cast<ssize_t>(sizeof start) &&
                   std::memcmp(start, kOutputStart, sizeof start) == 0));
    // A lock taken is a writer gone; a writer at work holds it.
    bool bRemoved = bOurs && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                    fstatat(dirfd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
                    now.st_ino == st.st_ino && unlinkat(dirfd, name.c_str(), 0) == 0;
    close(fd);
    return bRemoved;
}

void COutputFile::Discard() {
    m_pImpl.reset(); // closes and removes the temporary file
}
