; The Windows installer, built by scripts/package-windows.sh with makensis.
; Per user without administrator rights, for all users when run elevated;
; /S installs silently. The uninstaller keeps the data folder
; (%APPDATA%\Sproutdesk): a kindergarten's records outlive the program.
; The programs are 64-bit: so is the installer.
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "VERSION must be defined"
!endif
!ifndef BUILD_DIR
  !error "BUILD_DIR must be defined"
!endif

!define PRODUCT "芽园台 Sproutdesk"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sproutdesk"

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Sproutdesk"
ShowInstDetails nevershow

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var AllUsers

Function .onInit
  StrCpy $AllUsers 0
  UserInfo::GetAccountType
  Pop $0
  StrCmp $0 "Admin" 0 done
    StrCpy $AllUsers 1
    SetShellVarContext all
    StrCpy $INSTDIR "$PROGRAMFILES64\Sproutdesk"
  done:
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "${BUILD_DIR}\sproutdesk.exe"
  File "${BUILD_DIR}\sproutdesk-server.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\sproutdesk.exe"
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\sproutdesk.exe"
  StrCmp $AllUsers 1 0 +3
    FileOpen $0 "$INSTDIR\all-users" w
    FileClose $0
  SetRegView 64
  StrCmp $AllUsers 1 machine
    WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\sproutdesk.exe"
    Goto registered
  machine:
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\sproutdesk.exe"
  registered:
SectionEnd

Function un.onInit
  IfFileExists "$INSTDIR\all-users" 0 +2
    SetShellVarContext all
FunctionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  Delete "$INSTDIR\sproutdesk.exe"
  Delete "$INSTDIR\sproutdesk-server.exe"
  Delete "$INSTDIR\all-users"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  SetRegView 64
  DeleteRegKey HKCU "${UNINST_KEY}"
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
