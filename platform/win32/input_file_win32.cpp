// CInputFile on CreateFileW / ReadFile.
#include <windows.h>

#include "platform/folder.h"
#include "platform/input_file.h"
#include "platform/paths.h"
#include "platform/win32/file_calls_win32.h"

#include <algorithm>

struct CInputFile::Impl {
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    bool m_bOwned = true;   // false for standard input, which stays open
    bool m_bCanSeek = true; // false for a pipe or a console
    LONGLONG m_nStartOffset = 0;

    Impl() = default;
    ~Impl() {
        if (m_hFile != INVALID_HANDLE_VALUE && m_bOwned)
            CloseHandle(m_hFile);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
};

CInputFile::CInputFile() = default;
CInputFile::~CInputFile() = default;

namespace {

// Opens the file at strPath into impl; false with the error code. With bFollowLink false a link is
// opened itself, and refused.
bool OpenInput(const CString& strPath, bool bFollowLink, CInputFile::Impl& impl, unsigned long& nError) {
    // "nul.txt" is the null device in every folder to most programs; the file of that name is passed over.
    if (IsDeviceName(strPath)) {
        nError = kErrorDeviceName;
        return false;
    }
    CString strExtended = ExtendedPathOf(strPath);
    // Others may read the file while it is open, but not change it under the reader. Not following
    // links, the link itself is opened: held, it cannot be swapped for another file (it is not shared
    // for deleting) while it is told from a file.
    impl.m_hFile = FileCalls().pCreateFileW(
        W(strExtended), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | (bFollowLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
        nullptr);
    if (impl.m_hFile == INVALID_HANDLE_VALUE) {
        nError = ::GetLastError();
        // A folder cannot be opened this way at all (access denied): say what it is instead.
        DWORD dwAttributes = FileCalls().pGetFileAttributesW(W(strExtended));
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
            nError = kErrorNotRegularFile;
        return false;
    }
    if (!bFollowLink && IsLink(strPath)) {
        nError = kErrorIsLink;
        return false;
    }
    // A reparse point that is no link (a file kept in the cloud, a deduplicated one) is the file itself,
    // but opened as a reparse point it would read as the point's own data. It is opened again as a
    // file while the first handle keeps the entry from being renamed or replaced in between.
    if (!bFollowLink) {
        DWORD dwAttributes = FileCalls().pGetFileAttributesW(W(strExtended));
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            CInputFile::Impl plain;
            if (!OpenInput(strPath, true, plain, nError))
                return false;
            std::swap(impl.m_hFile, plain.m_hFile);
        }
    }
    // Device paths ("\\.\NUL") and pipes open like files.
    if (GetFileType(impl.m_hFile) != FILE_TYPE_DISK) {
        nError = kErrorNotRegularFile;
        return false;
    }
    return true;
}

} // namespace

bool CInputFile::Open(const CString& strPath) {
    Close();
    m_nLastError = 0;
    auto impl = std::make_unique<Impl>();
    if (!OpenInput(strPath, true, *impl, m_nLastError))
        return false;
    m_pImpl = std::move(impl);
    return true;
}

bool CInputFile::Open(const CFolder& folder, const CString& strName, bool bFollowLink) {
    Close();
    m_nLastError = 0;
    if (!folder.IsOpen()) {
        m_nLastError = ERROR_INVALID_HANDLE;
        return false;
    }
    if (strName.IsEmpty() || strName.Find(u'\\') >= 0 || strName.Find(u'/') >= 0) {
        m_nLastError = ERROR_INVALID_NAME;
        return false;
    }
    // The folder and those above it are held: its path reaches it and no other.
    auto impl = std::make_unique<Impl>();
    if (!OpenInput(folder.PathOf(strName), bFollowLink, *impl, m_nLastError))
        return false;
    m_pImpl = std::move(impl);
    return true;
}

bool CInputFile::OpenStandardInput() {
    Close();
    m_nLastError = 0;
    auto impl = std::make_unique<Impl>();
    impl->m_hFile = GetStdHandle(STD_INPUT_HANDLE);
    impl->m_bOwned = false;
    if (impl->m_hFile == INVALID_HANDLE_VALUE || impl->m_hFile == nullptr) {
        impl->m_hFile = INVALID_HANDLE_VALUE;
        m_nLastError = ERROR_INVALID_HANDLE;
        return false;
    }
    LARGE_INTEGER zero = {}, here = {};
    impl->m_bCanSeek = GetFileType(impl->m_hFile) == FILE_TYPE_DISK &&
                       SetFilePointerEx(impl->m_hFile, zero, &here, FILE_CURRENT);
    impl->m_nStartOffset = impl->m_bCanSeek ? here.QuadPart : 0;
    m_pImpl = std::move(impl);
    return true;
}

bool CInputFile::CanSeek() const {
    return m_pImpl && m_pImpl->m_bCanSeek;
}

long long CInputFile::Read(void* buf, size_t n) {
    if (!m_pImpl) {
        m_nLastError = ERROR_INVALID_HANDLE;
        return -1;
    }
    // ReadFile counts in DWORDs; a shorter read than asked for is allowed.
    DWORD dwWant = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    DWORD dwRead = 0;
    if (!ReadFile(m_pImpl->m_hFile, buf, dwWant, &dwRead, nullptr)) {
        m_nLastError = ::GetLastError();
        // The writing end of a pipe was closed: the end of the input.
        if (m_nLastError == ERROR_BROKEN_PIPE)
            return 0;
        return -1;
    }
    return dwRead;
}

bool CInputFile::Seek(unsigned long long nOffset) {
    if (!m_pImpl) {
        m_nLastError = ERROR_INVALID_HANDLE;
        return false;
    }
    if (!m_pImpl->m_bCanSeek) {
        m_nLastError = ERROR_SEEK_ON_DEVICE;
        return false;
    }
    LARGE_INTEGER start = {};
    start.QuadPart = m_pImpl->m_nStartOffset + static_cast<LONGLONG>(nOffset);
    if (!SetFilePointerEx(m_pImpl->m_hFile, start, nullptr, FILE_BEGIN)) {
        m_nLastError = ::GetLastError();
        return false;
    }
    return true;
}

void CInputFile::Close() {
    m_pImpl.reset();
}

bool CInputFile::IsOpen() const {
    return m_pImpl != nullptr;
}
