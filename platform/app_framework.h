// The application object and start-up, and the open-file dialog class: the small part of an
// application framework that the program is written against.
#pragma once

#include "platform/cstring.h"
#include "platform/ui.h"
#include "platform/win_types.h"

#include <vector>

class CCommandLineInfo {
  public:
    CCommandLineInfo() = default;
    virtual ~CCommandLineInfo() = default;
};

// Base of the application object. The one object of a derived class registers itself on
// construction; AfxWinMain runs its InitInstance.
class CWinApp {
  public:
    explicit CWinApp(const char16_t* pszAppName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    // Settings are kept nowhere: the key name is accepted and nothing is stored.
    void SetRegistryKey(const char16_t* pszRegistryKey);
    void ParseCommandLine(CCommandLineInfo& rCmdInfo);

    static CWinApp* GetApp();
};

// The command-line arguments as the runtime split them: element 0 is the program, element 1 the first
// argument. Null past the last one.
const char16_t* GetCommandLineArgument(int nIndex);

// Replaces the arguments for the lifetime of the object (tests).
class CScopedCommandLine {
  public:
    explicit CScopedCommandLine(std::vector<CString> args);
    ~CScopedCommandLine();
    CScopedCommandLine(const CScopedCommandLine&) = delete;
    CScopedCommandLine& operator=(const CScopedCommandLine&) = delete;

  private:
    std::vector<CString> m_args;
    const std::vector<CString>* m_pPrevious;
};

// Hands control to the application object: runs InitInstance once and returns the exit status: 0, or 1
// when there is no application object or InitInstance raised an exception (which goes no further).
int AfxWinMain();

// Sets the arguments from the entry point (called once, before AfxWinMain).
void SetProcessArguments(std::vector<CString> args);

class CFileDialog {
  public:
    CFileDialog(BOOL bOpenFileDialog, const char16_t* pszDefExt = nullptr,
                const char16_t* pszFileName = nullptr, DWORD dwFlags = 0, const char16_t* pszFilter = nullptr,
                ui::Window pParentWnd = nullptr, DWORD dwSize = 0, BOOL bVistaStyle = TRUE);
    virtual ~CFileDialog() = default;

    // kIdOk when a file was chosen; kIdCancel when cancelled or the dialog could not be shown.
    virtual int DoModal();
    CString GetFolderPath() const { return m_strFolder; }
    CString GetFileName() const { return m_strName; }

  private:
    ui::OpenFileSettings m_settings;
    CString m_strFolder;
    CString m_strName;
};
