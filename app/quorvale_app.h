// The application object: picks the run mode from the first argument and runs it to its end.
#pragma once

#include "platform/app_framework.h"
#include "platform/cstring.h"
#include "platform/win_types.h"

class CQuorvaleApp : public CWinApp {
  public:
    CQuorvaleApp() : CWinApp(nullptr) {}
    ~CQuorvaleApp() override = default;

    // Everything the program does happens in here: "/file" as the first argument shows the open-file
    // dialog until it is cancelled, converting each chosen file; anything else asks once for a folder
    // and converts its whole tree. Returns FALSE, so the application ends.
    BOOL InitInstance() override;

    // Converts one request: the named entry of the folder, or the whole tree for an empty name.
    void ConvertFolder(CString strFolder, CString strFileName);

  private:
    void RunFileMode();
    void RunFolderMode();
};
