#include "platform/app_framework.h"

#include <utility>

namespace {

// Constant-initialised, so it is null before any static constructor (theApp's) runs.
CWinApp* g_pApp = nullptr;

// Arguments a test installed; null for the process's own.
const std::vector<CString>* g_pArgsOverride = nullptr;

std::vector<CString>& ProcessArguments() {
    static std::vector<CString> s_args;
    return s_args;
}

} // namespace

// The name would be the framework's default anyway; nothing reads it.
CWinApp::CWinApp(const char16_t* /*pszAppName*/) {
    g_pApp = this;
}

CWinApp::~CWinApp() {
    if (g_pApp == this)
        g_pApp = nullptr;
}

void CWinApp::SetRegistryKey(const char16_t* /*pszRegistryKey*/) {
    // The program keeps no settings: the key name goes nowhere.
}

void CWinApp::ParseCommandLine(CCommandLineInfo& /*rCmdInfo*/) {
    // Nothing reads the parsed flags; the run mode rests on the first argument alone.
}

CWinApp* CWinApp::GetApp() {
    return g_pApp;
}

const char16_t* GetCommandLineArgument(int nIndex) {
    const std::vector<CString>& args = g_pArgsOverride ? *g_pArgsOverride : ProcessArguments();
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= args.size())
        return nullptr;
    return args[static_cast<size_t>(nIndex)].c_str();
}

CScopedCommandLine::CScopedCommandLine(std::vector<CString> args)
    : m_args(std::move(args)), m_pPrevious(g_pArgsOverride) {
    g_pArgsOverride = &m_args;
}

CScopedCommandLine::~CScopedCommandLine() {
    g_pArgsOverride = m_pPrevious;
}

void SetProcessArguments(std::vector<CString> args) {
    ProcessArguments() = std::move(args);
}

int AfxWinMain() {
    CWinApp* pApp = CWinApp::GetApp();
    // No application object: nothing to run, and that is a failure.
    if (!pApp)
        return 1;
    // There is no main window and no message loop: whatever InitInstance answers, the application ends
    // when it returns.
    try {
        pApp->InitInstance();
    } catch (...) {
        // What the run raised (out of memory, say) stops here: past the entry point it would end the
        // process through std::terminate and abort().
        return 1;
    }
    return 0;
}

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char16_t* pszDefExt, const char16_t* pszFileName,
                         DWORD dwFlags, const char16_t* pszFilter, ui::Window pParentWnd, DWORD dwSize,
                         BOOL bVistaStyle) {
    m_settings.bOpenFileDialog = bOpenFileDialog != FALSE;
    m_settings.pszDefaultExt = pszDefExt;
    m_settings.pszFileName = pszFileName;
    m_settings.dwFlags = dwFlags;
    m_settings.strFilter = pszFilter;
    m_settings.hParent = pParentWnd;
    m_settings.dwSize = dwSize;
    m_settings.bVistaStyle = bVistaStyle;
}

int CFileDialog::DoModal() {
    CString strFolder;
    CString strName;
    int nResult = ui::Ui().RunOpenFileDialog(m_settings, strFolder, strName);
    if (nResult == kIdCancel)
        return nResult;
    m_strFolder = strFolder;
    m_strName = strName;
    return nResult;
}
