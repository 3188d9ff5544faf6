; The students' installer: per user, no administrator rights, a Start-menu
; entry and an uninstaller. Built by tools/windows/package.sh:
;   makensis -DVERSION=2.0.18 -DDIST=folder -DOUTFILE=vorlesk-setup-2.0.18.exe vorlesk.nsi
;
; The computer's settings come with it: a settings file made by
; vorlesk-provision --format reg, given as /SETTINGS=file.reg on the command
; line or lying beside the installer as vorlesk-settings.reg, is imported into
; the user's registry (HKCU\Software\QVorlesk\Settings).

Unicode true
Target amd64-unicode
; FAST (the test suite's own build): quicker to make, larger.
!ifdef FAST
SetCompressor zlib
!else
SetCompressor /SOLID lzma
!endif
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define APPNAME "Vorlesk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorlesk"

Name "برنامج الاختبارات (Vorlesk) ${VERSION}"
OutFile "${OUTFILE}"
; The user's own programs folder: writable without elevation.
InstallDir "$LOCALAPPDATA\Programs\Vorlesk"
InstallDirRegKey HKCU "Software\Vorlesk" "InstallDir"
ShowInstDetails show

!define MUI_ICON "${DIST}\vorlesk.ico"
!define MUI_UNICON "${DIST}\vorlesk.ico"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\vorlesk.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; Arabic whatever the language of Windows, as the program itself.
!insertmacro MUI_LANGUAGE "Arabic"

Function .onInit
  SetShellVarContext current
  StrCpy $LANGUAGE ${LANG_ARABIC}
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Vorlesk" SecMain
  SetOutPath "$INSTDIR"
  File /r "${DIST}\*"

  ; The settings of this computer, when the installer was given them.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/SETTINGS=" $1
  ${If} ${Errors}
    StrCpy $1 "$EXEDIR\vorlesk-settings.reg"
  ${ElseIfNot} ${FileExists} "$1"
    ; A settings file named but missing: a computer left unprovisioned.
    MessageBox MB_ICONSTOP|MB_OK "ملف الإعدادات غير موجود$\r$\n$1" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  ${If} ${FileExists} "$1"
    DetailPrint "Settings: $1"
    nsExec::ExecToLog '"$SYSDIR\reg.exe" import "$1"'
    Pop $2
    ${If} $2 != 0
      MessageBox MB_ICONSTOP|MB_OK "تعذر تسجيل إعدادات الحاسوب من الملف$\r$\n$1" /SD IDOK
      SetErrorLevel 2
    ${EndIf}
  ${EndIf}

  CreateShortcut "$SMPROGRAMS\برنامج الاختبارات.lnk" "$INSTDIR\vorlesk.exe" "" "$INSTDIR\vorlesk.ico"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "Software\Vorlesk" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "برنامج الاختبارات (Vorlesk)"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Vorlesk"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vorlesk.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The program and its entries go; the settings and the student's reports
; (.vorlesk in the profile, copies on the desktop) stay: they are his exams.
Section "Uninstall"
  Delete "$SMPROGRAMS\برنامج الاختبارات.lnk"
  RMDir /r "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Vorlesk"
SectionEnd
