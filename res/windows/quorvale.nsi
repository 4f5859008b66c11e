; The Windows installer: Quorvale.exe, quorvale-convert.exe, the README and the licence in
; Program Files\Quorvale, a Start-menu shortcut for each run mode, optionally quorvale-convert on the
; machine's PATH, and an uninstaller listed in Apps & features. For every user of the machine. An
; installation over an older one replaces it in place, in the folder it was put in.
;
;   makensis -WX -DSETTINGS=$PWD/build-win32-release/generated/installer.nsh \
;            -DFILES=$PWD/build-win32-release/stage/Quorvale-1.0.0.1-win32 \
;            -DOUTFILE=$PWD/dist/Quorvale-1.0.0.1-setup.exe res/windows/quorvale.nsi
;
; makensis reads this file from its own folder: give the paths as absolute ones. SETTINGS is written by
; CMake from installer.nsh.in: the version, the publisher, the copyright and the home page (a -DVERSION
; on the command line wins). FILES holds what is installed: the two programs, README.txt and
; LICENSE.txt, as the zip has them. With -DSIGN="command" the installer and its uninstaller are signed by
; running the command on each (scripts/package-windows.sh does this when it is given a certificate).
;
; NSIS gives an uninstaller the version information of the installer that writes it, so that
; uninstall.exe would call itself "Setup". scripts/package-windows.sh therefore builds this script twice:
; first with -DWRITE_UNINSTALLER, which gives a program that only writes uninstall.exe beside itself and
; describes itself (and so that uninstall.exe) as the uninstaller; run once, then the installer with
; -DUNINSTALLER=path-of-that-uninstall.exe, which installs that file. Without either, the installer writes
; its own uninstaller as it installs.
;
; On the command line: /S installs (and uninstalls) silently; /AddToPath puts quorvale-convert on the
; PATH; /D=folder installs elsewhere. A silent run that cannot do its job changes nothing and ends with
; a status that says why: 2 a Quorvale program in the install folder is running, 3 a newer version is
; installed. Interactively the user is asked instead.

!ifndef SETTINGS | FILES | OUTFILE
  !error "define SETTINGS, FILES and OUTFILE (see the head of this file)"
!endif
!include "${SETTINGS}"
!ifdef WRITE_UNINSTALLER & UNINSTALLER
  !error "WRITE_UNINSTALLER makes the uninstaller that UNINSTALLER names: give one of them"
!endif
!ifdef WRITE_UNINSTALLER
  !define DESCRIPTION "Quorvale ${VERSION} Uninstall"
!else
  !define DESCRIPTION "Quorvale ${VERSION} Setup"
!endif

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvale"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define SHORTCUTS "$SMPROGRAMS\Quorvale"
!define SHORTCUT_FOLDER "Quorvale - convert a folder"
!define SHORTCUT_FILES "Quorvale - convert files"
; The PATH option as the Components page lists it: short, as the list is narrow.
!define PATH_COMPONENT "Add to PATH"
!define EXIT_RUNNING 2
!define EXIT_NEWER_INSTALLED 3

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"
!include "WinMessages.nsh"
!include "Sections.nsh"

Unicode true
SetCompressor /SOLID lzma
ManifestDPIAware true
; Program Files, the machine's Start menu and PATH are written to: an administrator's job.
RequestExecutionLevel admin

Name "Quorvale ${VERSION}"
Caption "Quorvale ${VERSION} Setup"
UninstallCaption "Quorvale ${VERSION} Uninstall"
BrandingText "Quorvale ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Quorvale"
; An upgrade goes where the installed version is.
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
; The progress pages list every step behind a "Show details" button.
ShowInstDetails hide
ShowUninstDetails hide

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "Quorvale"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${DESCRIPTION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"

!ifdef SIGN
  !ifndef WRITE_UNINSTALLER
    !finalize '${SIGN} "%1"' = 0
  !endif
  !ifndef UNINSTALLER
    !uninstfinalize '${SIGN} "%1"' = 0
  !endif
!endif

; ---- pages

!define MUI_ICON "../quorvale.ico"
!define MUI_UNICON "../quorvale.ico"
!define MUI_ABORTWARNING
; The Welcome and Finish pages' picture: the icon on a pale band (res/make_icon.py draws it).
!define MUI_WELCOMEFINISHPAGE_BITMAP "welcome.bmp"

!define MUI_WELCOMEPAGE_TITLE "Welcome to Quorvale ${VERSION} Setup"
!define MUI_WELCOMEPAGE_TEXT "Setup will install Quorvale ${VERSION} on this computer.$\r$\n$\r$\n\
Quorvale turns subtitle lists into WebVTT files. The Start menu will have two entries, $\"${SHORTCUT_FOLDER}$\" \
and $\"${SHORTCUT_FILES}$\". If you choose $\"${PATH_COMPONENT}$\" on the Components page, a command prompt \
can also run quorvale-convert from any folder.$\r$\n$\r$\n\
Close any Quorvale program that is running before you continue.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME

; MIT asks for nothing to be accepted: the page informs and Next goes on. Its header says so too (and
; spells "licence" as the rest of the installer does).
!define MUI_PAGE_HEADER_TEXT "Licence"
!define MUI_PAGE_HEADER_SUBTEXT "The terms under which you may use and pass on Quorvale."
!define MUI_LICENSEPAGE_TEXT_TOP "Quorvale is free software under the MIT licence:"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You may use, copy, change and pass on Quorvale under these terms; \
nothing needs to be accepted. The licence is installed with the programs as LICENSE.txt."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${FILES}\LICENSE.txt"

!insertmacro MUI_PAGE_COMPONENTS

!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY

!insertmacro MUI_PAGE_INSTFILES

!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show the README"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!ifndef UNINSTALLER
  !insertmacro MUI_UNPAGE_CONFIRM
  !insertmacro MUI_UNPAGE_INSTFILES
!endif

!insertmacro MUI_LANGUAGE "English"

; ---- shared by the installer and the uninstaller

; Sets $0 to the name of a program of ours in $INSTDIR that is running, or to "" when none is. A
; running program's file cannot be opened for writing (Windows holds its image), so that is the test:
; it finds any version of ours, also one that knows nothing of the installer, and needs no plugin.
; Opening leaves the file as it was; a file that is not there is not opened at all.
!macro CHECK_RUNNING_PROGRAM name
  ${If} $0 == ""
  ${AndIf} ${FileExists} "$INSTDIR\${name}"
    ClearErrors
    FileOpen $1 "$INSTDIR\${name}" a
    ${If} ${Errors}
      StrCpy $0 "${name}"
    ${Else}
      FileClose $1
    ${EndIf}
  ${EndIf}
!macroend

!macro FIND_RUNNING_PROGRAM un
  Function ${un}FindRunningProgram
    Push $1
    StrCpy $0 ""
    !insertmacro CHECK_RUNNING_PROGRAM "Quorvale.exe"
    !insertmacro CHECK_RUNNING_PROGRAM "quorvale-convert.exe"
    Pop $1
  FunctionEnd

  ; Asks the user to close a running program until none runs (Retry) or the user gives up (Cancel:
  ; $0 stays the program's name). A silent run does not wait: $0 names the program.
  Function ${un}AskToCloseRunningProgram
    Push $1
    ${Do}
      Call ${un}FindRunningProgram
      ${If} $0 == ""
        ${Break}
      ${EndIf}
      StrCpy $1 "$0 is running from $INSTDIR.$\r$\n$\r$\nClose it (in file mode: press Cancel in its \
dialog), then choose Retry."
      ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$1" /SD IDCANCEL IDRETRY`
        ${Break}
      ${EndIf}
    ${Loop}
    Pop $1
  FunctionEnd

  ; PATH as entries: $R0 the machine's PATH; sets $R1 to it without any entry that names $INSTDIR
  ; (with or without a final backslash, in any letter case), and $R2 to 1 when there was such an entry.
  Function ${un}PathWithoutInstDir
    Push $R3
    Push $R4
    Push $R5
    Push $R6
    StrCpy $R1 ""
    StrCpy $R2 0
    StrCpy $R3 $R0
    StrCpy $R5 0 ; entries kept so far
    ${DoUntil} $R3 == ""
      ; $R4: the entry before the first ";" of $R3; $R3: what follows it
      StrCpy $R4 0
      ${Do}
        StrCpy $R6 $R3 1 $R4
        ${If} $R6 == ""
        ${OrIf} $R6 == ";"
          ${Break}
        ${EndIf}
        IntOp $R4 $R4 + 1
      ${Loop}
      StrCpy $R6 $R3 $R4
      IntOp $R4 $R4 + 1
      StrCpy $R3 $R3 "" $R4
      ${If} $R6 == $INSTDIR
      ${OrIf} $R6 == "$INSTDIR\"
        StrCpy $R2 1
      ${Else}
        ${If} $R5 > 0
          StrCpy $R1 "$R1;"
        ${EndIf}
        StrCpy $R1 "$R1$R6"
        IntOp $R5 $R5 + 1
      ${EndIf}
    ${Loop}
    Pop $R6
    Pop $R5
    Pop $R4
    Pop $R3
  FunctionEnd

  ; Takes $INSTDIR out of the machine's PATH again. A PATH longer than NSIS strings can hold reads as
  ; "" with the error flag set (or, as long as they can be, may have been cut short): it is left alone,
  ; as writing it back would lose the rest.
  Function ${un}RemoveFromPath
    ClearErrors
    ReadRegStr $R0 HKLM "${ENVIRONMENT_KEY}" "Path"
    StrLen $0 $R0
    IntOp $0 $0 + 1
    ${If} ${Errors}
    ${OrIf} $0 >= ${NSIS_MAX_STRLEN}
      DetailPrint "The PATH is too long to be changed here: $INSTDIR stays on it."
      Return
    ${EndIf}
    Call ${un}PathWithoutInstDir
    ${If} $R2 == 1
      WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $R1
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
      DetailPrint "Removed $INSTDIR from the PATH"
    ${EndIf}
  FunctionEnd
!macroend
!insertmacro FIND_RUNNING_PROGRAM ""
!ifndef UNINSTALLER
  !insertmacro FIND_RUNNING_PROGRAM "un."
!endif

; ---- the installer

Function DirectoryLeave
  Call AskToCloseRunningProgram
  ${If} $0 != ""
    SetErrorLevel ${EXIT_RUNNING}
    Quit
  ${EndIf}
FunctionEnd

Section "Quorvale" SectionPrograms
  SectionIn RO
  ; Checked again here: a silent run has no pages, and a program may have been started since.
  Call AskToCloseRunningProgram
  ${If} $0 != ""
    SetErrorLevel ${EXIT_RUNNING}
    Abort "$0 is running from $INSTDIR: nothing was changed."
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "${FILES}\Quorvale.exe"
  File "${FILES}\quorvale-convert.exe"
  File "${FILES}\README.txt"
  File "${FILES}\LICENSE.txt"
  !ifdef UNINSTALLER
    File "/oname=uninstall.exe" "${UNINSTALLER}"
  !else
    WriteUninstaller "$INSTDIR\uninstall.exe"
  !endif

  ; Older versions named the entries without "Quorvale", so the Start menu's search did not find them.
  Delete "${SHORTCUTS}\Convert a folder of subtitles.lnk"
  Delete "${SHORTCUTS}\Convert subtitle files.lnk"
  CreateDirectory "${SHORTCUTS}"
  CreateShortcut "${SHORTCUTS}\${SHORTCUT_FOLDER}.lnk" "$INSTDIR\Quorvale.exe" "" \
    "$INSTDIR\Quorvale.exe" 0 SW_SHOWNORMAL "" "Converts every subtitle list in a folder and the folders below it"
  CreateShortcut "${SHORTCUTS}\${SHORTCUT_FILES}.lnk" "$INSTDIR\Quorvale.exe" "/file" \
    "$INSTDIR\Quorvale.exe" 0 SW_SHOWNORMAL "" "Converts the subtitle lists you choose, one after the other"

  ; Apps & features
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "Quorvale"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\Quorvale.exe,0"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  !if "${HOMEPAGE}" != ""
    WriteRegStr HKLM "${UNINST_KEY}" "URLInfoAbout" "${HOMEPAGE}"
    WriteRegStr HKLM "${UNINST_KEY}" "HelpLink" "${HOMEPAGE}"
  !else
    ; an earlier version's address would be out of date
    DeleteRegValue HKLM "${UNINST_KEY}" "URLInfoAbout"
    DeleteRegValue HKLM "${UNINST_KEY}" "HelpLink"
  !endif
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1

  ; In KB, everything installed, the uninstaller too.
  StrCpy $R0 0
  ${ForEach} $R1 1 5 + 1
    ${Select} $R1
      ${Case} 1
        StrCpy $R2 "Quorvale.exe"
      ${Case} 2
        StrCpy $R2 "quorvale-convert.exe"
      ${Case} 3
        StrCpy $R2 "README.txt"
      ${Case} 4
        StrCpy $R2 "LICENSE.txt"
      ${CaseElse}
        StrCpy $R2 "uninstall.exe"
    ${EndSelect}
    FileOpen $R3 "$INSTDIR\$R2" r
    FileSeek $R3 0 END $R4
    FileClose $R3
    IntOp $R0 $R0 + $R4
  ${Next}
  IntOp $R0 $R0 + 1023
  IntOp $R0 $R0 / 1024
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $R0
SectionEnd

; Unchecked unless asked for (or already on the PATH): the machine's PATH, for every user.
Section /o "${PATH_COMPONENT}" SectionPath
SectionEnd

; Runs after both sections: the PATH as the option says, also when an upgrade turns it off.
Section "-Path"
  ${If} ${SectionIsSelected} ${SectionPath}
    ; NSIS strings hold NSIS_MAX_STRLEN characters with the terminator: a longer PATH reads as "" with
    ; the error flag set. It, and a PATH that would not fit (or may have been cut short on reading), is
    ; never written back.
    ClearErrors
    ReadRegStr $R0 HKLM "${ENVIRONMENT_KEY}" "Path"
    ${If} ${Errors}
      StrCpy $R2 0
      StrCpy $R3 ${NSIS_MAX_STRLEN}
    ${Else}
      Call PathWithoutInstDir
      StrLen $R3 $R0
      StrLen $R4 $INSTDIR
      IntOp $R3 $R3 + $R4
      IntOp $R3 $R3 + 2
    ${EndIf}
    ${If} $R2 == 0
      ${If} $R3 >= ${NSIS_MAX_STRLEN}
        DetailPrint "The PATH is too long to be changed here: add $INSTDIR to it yourself."
        MessageBox MB_OK|MB_ICONINFORMATION "The PATH is too long to be changed by Setup: add $INSTDIR \
to it yourself." /SD IDOK
      ${Else}
        ${If} $R0 == ""
          StrCpy $R0 $INSTDIR
        ${Else}
          StrCpy $R0 "$R0;$INSTDIR"
        ${EndIf}
        WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $R0
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
        DetailPrint "Added $INSTDIR to the PATH"
      ${EndIf}
    ${EndIf}
  ${Else}
    Call RemoveFromPath
  ${EndIf}
SectionEnd

; After the sections: it selects one.
Function .onInit
  !ifdef WRITE_UNINSTALLER
    ; Quit in .onInit ends with status 2 ("cancelled") unless told otherwise.
    ClearErrors
    WriteUninstaller "$EXEDIR\uninstall.exe"
    ${If} ${Errors}
      SetErrorLevel 1
    ${Else}
      SetErrorLevel 0
    ${EndIf}
    Quit
  !endif
  SetShellVarContext all

  ; Never a newer version replaced by an older one without asking; a silent run refuses.
  ReadRegStr $R0 HKLM "${UNINST_KEY}" "DisplayVersion"
  ${If} $R0 != ""
    ${VersionCompare} "${VERSION}" $R0 $R1
    ${If} $R1 == 2
      StrCpy $R1 "Quorvale $R0 is installed, which is newer than this version (${VERSION}).$\r$\n$\r$\n\
Replace it with the older version ${VERSION}?"
      ${IfNot} ${Cmd} `MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$R1" /SD IDNO IDYES`
        SetErrorLevel ${EXIT_NEWER_INSTALLED}
        Quit
      ${EndIf}
    ${EndIf}
  ${EndIf}

  ; The PATH option starts as it was left: on where quorvale-convert is on the PATH already, or when
  ; /AddToPath is given.
  ReadRegStr $R0 HKLM "${ENVIRONMENT_KEY}" "Path"
  Call PathWithoutInstDir
  ${GetParameters} $R3
  ClearErrors
  ${GetOptions} $R3 "/AddToPath" $R4
  ${If} $R2 == 1
  ${OrIfNot} ${Errors}
    !insertmacro SelectSection ${SectionPath}
  ${EndIf}
FunctionEnd

LangString DESC_SectionPrograms ${LANG_ENGLISH} "Quorvale.exe and quorvale-convert.exe, the Start-menu \
entries and the uninstaller."
LangString DESC_SectionPath ${LANG_ENGLISH} "Lets a command prompt run quorvale-convert from any folder \
(for every user of this computer)."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionPrograms} $(DESC_SectionPrograms)
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionPath} $(DESC_SectionPath)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; ---- the uninstaller

!ifndef UNINSTALLER
Function un.onInit
  SetShellVarContext all
FunctionEnd

; Removes what the installer put there, by name, and the folders only when nothing else is left in
; them: a .vtt or anything else of the user's stays, and so does its folder.
Section "Uninstall"
  Call un.AskToCloseRunningProgram
  ${If} $0 != ""
    SetErrorLevel ${EXIT_RUNNING}
    Abort "$0 is running from $INSTDIR: nothing was removed."
  ${EndIf}

  Call un.RemoveFromPath

  Delete "${SHORTCUTS}\${SHORTCUT_FOLDER}.lnk"
  Delete "${SHORTCUTS}\${SHORTCUT_FILES}.lnk"
  RMDir "${SHORTCUTS}"

  Delete "$INSTDIR\Quorvale.exe"
  Delete "$INSTDIR\quorvale-convert.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
!endif
