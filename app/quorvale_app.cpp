#include "app/quorvale_app.h"

#include "app/dir_dialog.h"
#include "convert/convert_folder.h"
#include "platform/file_find.h"

#include <utility>

namespace {

const char16_t kRegistryKey[] = u"Local AppWizard-Generated Applications";
const char16_t kFileModeSwitch[] = u"/file";
const char16_t kSubtitleFilter[] = u"subtitles file (*.txt)|*.txt||";
const char16_t kFolderBrowserCaption[] = u"Browse to the starting folder:";

} // namespace

BOOL CQuorvaleApp::InitInstance() {
    CWinApp::InitInstance();
    SetRegistryKey(kRegistryKey);

    CCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);

    // Only the first argument decides; later ones are never looked at.
    CString strFirstArgument(GetCommandLineArgument(1));
    if (strFirstArgument.CompareNoCase(kFileModeSwitch) == 0)
        RunFileMode();
    else
        RunFolderMode();
    return FALSE;
}

void CQuorvaleApp::ConvertFolder(CString strFolder, CString strFileName) {
    // The desktop program reports nothing: no observer.
    ::ConvertFolder(std::move(strFolder), std::move(strFileName));
}

void CQuorvaleApp::RunFileMode() {
    CString strFilter(kSubtitleFilter);
    for (;;) {
        // A freshly built dialog every time: nothing of the previous choice is handed to it.
        CFileDialog dlg(TRUE, nullptr, nullptr, 0, strFilter.c_str(), nullptr, 0, TRUE);
        // Cancel, or a dialog that could not be shown, ends file mode.
        if (dlg.DoModal() == kIdCancel)
            return;
        CString strName = dlg.GetFileName();
        CString strFolder = dlg.GetFolderPath();
        ConvertFolder(strFolder, strName);
    }
}

void CQuorvaleApp::RunFolderMode() {
    CDirDialog dlg;
    dlg.m_strCaption = kFolderBrowserCaption;
    if (!dlg.ShowBrowser())
        return;

    // The path itself is the pattern. A drive root comes with its separator ("D:\", "/"), which the
    // lookup takes as the folder itself.
    CFileFind finder;
    if (!finder.FindFile(dlg.m_strSelectedPath, 0)) {
        finder.Close();
        return;
    }
    ConvertFolder(dlg.m_strSelectedPath, CString());
    // The lookup is released only now, after the whole tree has been converted.
}
