; The Windows installer: Quorvale.exe and quorvale-convert.exe in Program Files\Quorvale, a Start-menu
; shortcut for each run mode, and an uninstaller listed in Apps & features. For every user of the
; machine. An installation over an older one replaces it in place, in the folder it was put in.
;
;   makensis -WX -DVERSION=1.0.0.1 -DBINDIR=$PWD/build-win32-release -DOUTFILE=$PWD/dist/Quorvale-1.0.0.1-setup.exe \
;            res/windows/quorvale.nsi
;
; makensis reads this file from its own folder: give BINDIR and OUTFILE as absolute paths. BINDIR holds
; the two programs as they are to be installed. /S installs (and uninstalls) silently.

!ifndef VERSION | BINDIR | OUTFILE
  !error "define VERSION, BINDIR and OUTFILE (see the head of this file)"
!endif

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvale"
!define SHORTCUTS "$SMPROGRAMS\Quorvale"

Unicode true
SetCompressor /SOLID lzma
ManifestDPIAware true
; Program Files and the machine's Start menu are written to: an administrator's job.
RequestExecutionLevel admin

Name "Quorvale"
OutFile "${OUTFILE}"
Icon "../quorvale.ico"
UninstallIcon "../quorvale.ico"
InstallDir "$PROGRAMFILES\Quorvale"
; An upgrade goes where the installed version is.
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "Quorvale"
VIAddVersionKey /LANG=1033 "FileDescription" "Quorvale Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" ""

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Quorvale"
  SetOutPath "$INSTDIR"
  File "${BINDIR}/Quorvale.exe"
  File "${BINDIR}/quorvale-convert.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "${SHORTCUTS}"
  CreateShortcut "${SHORTCUTS}\Convert a folder of subtitles.lnk" "$INSTDIR\Quorvale.exe" "" \
    "$INSTDIR\Quorvale.exe" 0 SW_SHOWNORMAL "" "Converts every subtitle list in a folder and the folders below it"
  CreateShortcut "${SHORTCUTS}\Convert subtitle files.lnk" "$INSTDIR\Quorvale.exe" "/file" \
    "$INSTDIR\Quorvale.exe" 0 SW_SHOWNORMAL "" "Converts the subtitle lists you choose, one after the other"

  ; Apps & features. The build carries no company, so there is no publisher to name.
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "Quorvale"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" ""
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\Quorvale.exe,0"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  ; In KB, what this section installs.
  SectionGetSize 0 $0
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

; Removes what the installer put there, by name, and the folders only when nothing else is left in
; them: a .vtt or anything else of the user's stays, and so does its folder.
Section "Uninstall"
  Delete "${SHORTCUTS}\Convert a folder of subtitles.lnk"
  Delete "${SHORTCUTS}\Convert subtitle files.lnk"
  RMDir "${SHORTCUTS}"

  Delete "$INSTDIR\Quorvale.exe"
  Delete "$INSTDIR\quorvale-convert.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
