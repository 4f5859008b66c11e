// COutputFile on CreateFileW / WriteFile / MoveFileExW: a temporary file beside the target, renamed
// over it once it is complete.
#include <windows.h>

#include "platform/folder.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/win32/file_calls_win32.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The folder part of a path with its separator ("C:\dir\" of "C:\dir\x.vtt"), empty for a bare name.
CString FolderPartOf(const CString& strPath) {
    for (size_t i = strPath.Size(); i > 0; i--) {
        if (IsPathSeparator(strPath[i - 1]) || (i == 2 && strPath[1] == u':'))
            return strPath.Left(static_cast<int>(i));
    }
    return CString();
}

// "~qv<process>-<serial>.tmp": short, so that the temporary path is not much longer than the target's,
// and not ending in ".txt" or ".vtt", so that a walk never takes it for a subtitle file.
CString TempNameCandidate() {
    static LONG s_nSerial = 0;
    char name[40];
    std::snprintf(name, sizeof name, "~qv%lx-%lx.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<unsigned long>(InterlockedIncrement(&s_nSerial)));
    return AsciiToCString(name);
}

// The temporary file being written, for the console control handler, which runs on a thread of its own.
SRWLOCK g_pendingLock = SRWLOCK_INIT;
std::wstring g_pendingTemp;

void SetPendingTemp(const CString& strTemp) {
    std::wstring temp(W(strTemp));
    AcquireSRWLockExclusive(&g_pendingLock);
    g_pendingTemp.swap(temp);
    ReleaseSRWLockExclusive(&g_pendingLock);
}

// Attributes that a replaced file keeps: a hidden or system .vtt stays so.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

} // namespace

BOOL WINAPI OnConsoleControl(DWORD /*dwCtrlType*/) {
    // The writer still holds the file open; it was opened with FILE_SHARE_DELETE so that this succeeds.
    // The name goes now or, on older Windows, when the process ends and the handle is closed. A commit
    // racing with this either renames first (the new file is complete) or finds its file gone and keeps
    // the old target.
    AcquireSRWLockExclusive(&g_pendingLock);
    if (!g_pendingTemp.empty())
        FileCalls().pDeleteFileW(g_pendingTemp.c_str());
    ReleaseSRWLockExclusive(&g_pendingLock);
    // The next handler, the system's, ends the process.
    return FALSE;
}

struct COutputFile::Impl {
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    CString m_strTempPath;
    CString m_strTargetPath;
    bool m_bWriteFailed = false;

    Impl() = default;
    // The temporary file goes on every path that does not end in a commit.
    ~Impl() {
        CloseFile();
        if (!m_strTempPath.IsEmpty()) {
            FileCalls().pDeleteFileW(W(m_strTempPath));
            SetPendingTemp(CString());
        }
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // FALSE when the system reports that data could not be written out on close.
    bool CloseFile() {
        if (m_hFile == INVALID_HANDLE_VALUE)
            return true;
        BOOL bClosed = CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
        return bClosed != FALSE;
    }
};

COutputFile::COutputFile() = default;
COutputFile::~COutputFile() = default;

namespace {

// The target in its extended form, where it may be written. false with the error code where Create
// must refuse: an existing target that may not be written is left alone, and nothing is created
// beside it.
bool CheckTarget(const CString& strTargetPath, CString& strTarget, unsigned long& nError) {
    if (IsDeviceName(strTargetPath)) {
        nError = kErrorDeviceName;
        return false;
    }
    strTarget = ExtendedPathOf(strTargetPath);
    if (strTarget.IsEmpty()) {
        nError = ERROR_INVALID_NAME;
        return false;
    }
    DWORD dwAttributes = FileCalls().pGetFileAttributesW(W(strTarget));
    if (dwAttributes != INVALID_FILE_ATTRIBUTES) {
        if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            nError = kErrorNotRegularFile;
            return false;
        }
        if (dwAttributes & FILE_ATTRIBUTE_READONLY) {
            nError = kErrorTargetReadOnly;
            return false;
        }
    }
    return true;
}

} // namespace

bool CanReplaceTarget(const CString& strTargetPath, unsigned long& nError) {
    CString strTarget;
    return CheckTarget(strTargetPath, strTarget, nError);
}

bool CanReplaceTarget(const CFolder& folder, const CString& strName, unsigned long& nError,
                      bool /*bFollowLink*/) {
    if (!folder.IsOpen()) {
        nError = ERROR_INVALID_HANDLE;
        return false;
    }
    return CanReplaceTarget(folder.PathOf(strName), nError);
}

// A link in the target's place is never followed here: GetFileAttributesW reads the link's own.
bool COutputFile::Create(const CFolder& folder, const CString& strName, bool /*bFollowLink*/) {
    Discard();
    m_nLastError = 0;
    if (!folder.IsOpen()) {
        m_nLastError = ERROR_INVALID_HANDLE;
        return false;
    }
    if (strName.IsEmpty() || strName.Find(u'\\') >= 0 || strName.Find(u'/') >= 0) {
        m_nLastError = ERROR_INVALID_NAME;
        return false;
    }
    // The folder, held by the caller, and those above it cannot be renamed: its path reaches it.
    return Create(folder.PathOf(strName));
}

bool COutputFile::Create(const CString& strTargetPath) {
    Discard();
    m_nLastError = 0;

    CString strTarget;
    if (!CheckTarget(strTargetPath, strTarget, m_nLastError))
        return false;

    auto impl = std::make_unique<Impl>();
    CString strFolder = FolderPartOf(strTarget);
    // Names left by a program that was killed, or taken by another instance, are passed over.
    for (int nTry = 0; nTry < 100; nTry++) {
        CString strTemp = strFolder + TempNameCandidate();
        // Nobody else reads or writes it; deleting is allowed so that an interrupt can remove it.
        HANDLE hFile = FileCalls().pCreateFileW(W(strTemp), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile != INVALID_HANDLE_VALUE) {
            impl->m_hFile = hFile;
            impl->m_strTempPath = strTemp;
            impl->m_strTargetPath = strTarget;
            SetPendingTemp(strTemp);
            m_pImpl = std::move(impl);
            return true;
        }
        m_nLastError = ::GetLastError();
        if (m_nLastError != ERROR_FILE_EXISTS && m_nLastError != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

bool COutputFile::Write(const void* data, size_t n) {
    if (!m_pImpl || m_pImpl->m_hFile == INVALID_HANDLE_VALUE) {
        m_nLastError = ERROR_INVALID_HANDLE;
        return false;
    }
    if (m_pImpl->m_bWriteFailed)
        return false;
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        DWORD dwWant = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
        DWORD dwWritten = 0;
        BOOL bWritten = WriteFile(m_pImpl->m_hFile, p, dwWant, &dwWritten, nullptr);
        if (!bWritten || dwWritten == 0) {
            m_nLastError = bWritten ? ERROR_WRITE_FAULT : ::GetLastError();
            // The file now lacks a piece: it must never take the target's place.
            m_pImpl->m_bWriteFailed = true;
            return false;
        }
        p += dwWritten;
        n -= dwWritten;
    }
    return true;
}

bool COutputFile::Commit() {
    if (!m_pImpl) {
        m_nLastError = ERROR_INVALID_HANDLE;
        return false;
    }
    if (m_pImpl->m_bWriteFailed) {
        Discard();
        return false;
    }
    // The data reaches the disk before the name does, so that a crash or a power cut leaves the old
    // target or the complete new one, never an empty or partial file under its name.
    if (!FlushFileBuffers(m_pImpl->m_hFile)) {
        m_nLastError = ::GetLastError();
        Discard();
        return false;
    }
    if (!m_pImpl->CloseFile()) {
        m_nLastError = ::GetLastError();
        Discard();
        return false;
    }
    // The target may have been made read-only since Create; Windows refuses to replace it then, and so
    // does this on every system.
    DWORD dwAttributes = FileCalls().pGetFileAttributesW(W(m_pImpl->m_strTargetPath));
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY)) {
        m_nLastError = kErrorTargetReadOnly;
        Discard();
        return false;
    }
    // The renamed file brings its own attributes: give it those of the file it replaces first, with the
    // archive bit that any newly written file has.
    DWORD dwKept = dwAttributes != INVALID_FILE_ATTRIBUTES ? dwAttributes & kKeptAttributes : 0;
    if (dwKept &&
        !FileCalls().pSetFileAttributesW(W(m_pImpl->m_strTempPath), dwKept | FILE_ATTRIBUTE_ARCHIVE)) {
        m_nLastError = ::GetLastError();
        Discard();
        return false;
    }
    if (!FileCalls().pMoveFileExW(W(m_pImpl->m_strTempPath), W(m_pImpl->m_strTargetPath),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        m_nLastError = ::GetLastError();
        Discard();
        return false;
    }
    SetPendingTemp(CString());
    // The temporary name is gone: nothing is left to remove.
    m_pImpl->m_strTempPath.Empty();
    m_pImpl.reset();
    return true;
}

void COutputFile::Discard() {
    m_pImpl.reset();
}

void RemoveUnfinishedOutputOnInterrupt() {
    // Ctrl+C, Ctrl+Break and closing the console window run the handler on a thread of their own.
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool IsTemporaryOutputName(const CString& strName) {
    // "~qv" <hex> "-" <hex> ".tmp", as TempNameCandidate makes it.
    const std::u16string& name = strName.Str();
    if (name.size() < 10 || name.compare(0, 3, u"~qv") != 0 || name.compare(name.size() - 4, 4, u".tmp") != 0)
        return false;
    size_t nDashes = 0;
    for (size_t i = 3; i < name.size() - 4; i++) {
        char16_t c = name[i];
        if (c == u'-')
            nDashes++;
        else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return nDashes == 1 && name[3] != u'-' && name[name.size() - 5] != u'-';
}

bool RemoveAbandonedOutput(const CFolder& folder, const CString& strName) {
    if (!folder.IsOpen() || !IsTemporaryOutputName(strName))
        return false;
    // The writer's process, named in the file's name, must be gone: between closing its file and
    // renaming it a writer at work does not hold it. One that cannot be looked at counts as at work.
    DWORD dwPid =
        static_cast<DWORD>(std::wcstoul(reinterpret_cast<const wchar_t*>(strName.Data()) + 3, nullptr, 16));
    if (HANDLE hProcess = OpenProcess(SYNCHRONIZE, FALSE, dwPid)) {
        bool bEnded = WaitForSingleObject(hProcess, 0) == WAIT_OBJECT_0;
        CloseHandle(hProcess);
        if (!bEnded)
            return false;
    } else if (::GetLastError() != ERROR_INVALID_PARAMETER) {
        return false;
    }
    // A writer at work holds its file open and lets others delete it but not write it: shared with
    // nobody, the open fails while it does. A link is not followed.
    HANDLE hFile = FileCalls().pCreateFileW(W(ExtendedPathOf(folder.PathOf(strName))), GENERIC_READ | DELETE,
                                            0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    // Ours holds the start of an output, or nothing yet.
    static const char kStart[] = "\xEF\xBB\xBFWEBVTT";
    char start[sizeof kStart - 1] = {};
    DWORD dwRead = 0;
    bool bOurs = GetFileType(hFile) == FILE_TYPE_DISK &&
                 ReadFile(hFile, start, sizeof start, &dwRead, nullptr) &&
                 (dwRead == 0 || (dwRead == sizeof start && std::memcmp(start, kStart, sizeof start) == 0));
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    bool bRemoved = bOurs && SetFileInformationByHandle(hFile, FileDispositionInfo, &disposition,
                                                        sizeof disposition) != FALSE;
    CloseHandle(hFile);
    return bRemoved;
}
