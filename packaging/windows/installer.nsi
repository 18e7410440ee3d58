; The Windows installer: per user, no administrator rights, into a folder the
; user can write, so that the self-update can replace the program in place.
;
; makensis -DVERSION=1.4.1 -DSTAGE=<folder with the files to ship> -DICON=<overlay.ico>
;          -DRUNTIME_URL=<web view runtime download page> -DOUTFILE=<installer.exe>
;          [-DBUILD_MARK=" (test build)"] [-DSIGN=<tools/sign-windows-binary>] installer.nsi
;
; Silent use: /S installs (add /STARTWITHWINDOWS to start it at sign-in);
; uninstall.exe /S keeps the settings, uninstall.exe /S /REMOVESETTINGS removes them.
; Exit codes: 2 without the web view runtime; 3 when a running overlay would not end.
; A 64-bit installer for a 64-bit program (and Wine prefixes without 32-bit support).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

; The uninstaller, then the installer, signed as they are written (the
; signing tool does nothing without a certificate in its environment).
!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define APP_NAME "Harrowmark Voice Overlay"
; A test release says so wherever the player reads its name.
!ifndef BUILD_MARK
  !define BUILD_MARK ""
!endif
!define PROGRAM "Quarrystone-VoiceOverlay.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\HarrowmarkVoiceOverlay"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The web view runtime registers its version here, per machine or per user;
; a missing or "0.0.0.0" version means it is not installed.
!define RUNTIME_CLIENT "Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Name "${APP_NAME}${BUILD_MARK}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP_NAME} ${VERSION}${BUILD_MARK}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APP_NAME}${BUILD_MARK}"
VIAddVersionKey "CompanyName" "Quarrystone"
VIAddVersionKey "FileDescription" "${APP_NAME} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "MIT License, Quarrystone and the overlay's contributors"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var RuntimeVersion

; A running overlay holds its program files open, and on Windows a running
; executable can't be replaced or deleted: before any file is touched it is
; asked to end the orderly way (its final save, then exit), through a
; registered message that only its own window acts on, and given a bounded
; time for its single-instance mutex and its process to go. If it doesn't,
; the player may retry or cancel; a silent run fails with exit code 3 and
; changes nothing.
!define WINDOW_CLASS "QuarrystoneVoiceOverlay"
!define INSTANCE_MUTEX "QuarrystoneVoiceOverlay_SingleInstance"
!define END_RUN_MESSAGE "QuarrystoneVoiceOverlay_EndRun"
!define END_RUN_STEPS 60  ; of 250 ms: its end may wait 3 s for audio, more for a slow disk
!define SYNCHRONIZE 0x00100000
!macro EndRunningOverlay un
Function ${un}EndRunningOverlay
  System::Call 'user32::RegisterWindowMessageW(w "${END_RUN_MESSAGE}") i .R0'
  retry:
  StrCpy $R1 0  ; the asked window's process, waited for as well as its mutex
  StrCpy $R2 0  ; steps waited
  StrCpy $R4 0  ; the window asked
  wait:
    FindWindow $R3 "${WINDOW_CLASS}"
    ${If} $R3 != 0
    ${AndIf} $R3 != $R4
    ${AndIf} $R0 != 0
      ${If} $R1 != 0
        System::Call 'kernel32::CloseHandle(p R1)'
      ${EndIf}
      System::Call 'user32::GetWindowThreadProcessId(p R3, *i .R5)'
      System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i R5) p .R1'
      System::Call 'user32::PostMessageW(p R3, i R0, p 0, p 0)'
      StrCpy $R4 $R3
    ${EndIf}
    StrCpy $R6 0  ; the process has ended, or none is known
    ${If} $R1 != 0
      System::Call 'kernel32::WaitForSingleObject(p R1, i 0) i .R6'
    ${EndIf}
    System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${INSTANCE_MUTEX}") p .R7'
    ${If} $R7 != 0
      System::Call 'kernel32::CloseHandle(p R7)'
    ${EndIf}
    ${If} $R7 == 0
    ${AndIf} $R6 == 0
      Goto ended
    ${EndIf}
    IntOp $R2 $R2 + 1
    ${If} $R2 < ${END_RUN_STEPS}
      Sleep 250
      Goto wait
    ${EndIf}
  ${If} $R1 != 0
    System::Call 'kernel32::CloseHandle(p R1)'
  ${EndIf}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
    "${APP_NAME} is still running and did not close.$\r$\n$\r$\nQuit it from its icon in the notification area, then choose Retry." \
    /SD IDCANCEL IDRETRY retry
  SetErrorLevel 3
  Quit
  ended:
  ${If} $R1 != 0
    System::Call 'kernel32::CloseHandle(p R1)'
  ${EndIf}
FunctionEnd
!macroend
!insertmacro EndRunningOverlay ""
!insertmacro EndRunningOverlay "un."

Function RuntimeInstalled
  ReadRegStr $RuntimeVersion HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}" "pv"
  ${If} $RuntimeVersion == ""
  ${OrIf} $RuntimeVersion == "0.0.0.0"
    ReadRegStr $RuntimeVersion HKCU "${RUNTIME_CLIENT}" "pv"
  ${EndIf}
  ${If} $RuntimeVersion == "0.0.0.0"
    StrCpy $RuntimeVersion ""
  ${EndIf}
FunctionEnd

; Without the runtime the overlay can't show its page: offer the runtime's
; download page instead of installing a program that can only complain.
Function .onInit
  Call RuntimeInstalled
  ${If} $RuntimeVersion == ""
    MessageBox MB_YESNO|MB_ICONEXCLAMATION \
      "${APP_NAME} needs the Microsoft Edge WebView2 Runtime, which is not installed.$\r$\n$\r$\nOpen its download page now? Run this installer again once it is installed." \
      /SD IDNO IDNO quit
    ExecShell "open" "${RUNTIME_URL}"
    quit:
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

Section "${APP_NAME}" SectionProgram
  SectionIn RO
  Call EndRunningOverlay
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE}\${PROGRAM}"
  File "${STAGE}\WebView2Loader.dll"
  File "${STAGE}\LICENSE.txt"
  !if /FileExists "${STAGE}\steam_api64.dll"
    File "${STAGE}\steam_api64.dll"
  !endif
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}${BUILD_MARK}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Quarrystone"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Off unless chosen: the player decides whether it starts at sign-in.
Section /o "Start with Windows" SectionStartWithWindows
  WriteRegStr HKCU "${RUN_KEY}" "${APP_NAME}" '"$INSTDIR\${PROGRAM}"'
SectionEnd

; A silent install starts with Windows only when asked to on its command line.
Section "-silent choices"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/STARTWITHWINDOWS" $1
  ${IfNot} ${Errors}
    WriteRegStr HKCU "${RUN_KEY}" "${APP_NAME}" '"$INSTDIR\${PROGRAM}"'
  ${EndIf}
SectionEnd

Section "Uninstall"
  Call un.EndRunningOverlay
  SetShellVarContext current
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "${APP_NAME}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The update's leftovers (.new while writing, .old after a swap) go too.
  Delete "$INSTDIR\${PROGRAM}"
  Delete "$INSTDIR\${PROGRAM}.new"
  Delete "$INSTDIR\${PROGRAM}.old"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\steam_api64.dll"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  ; The settings and the page's stored data (its sign-in) are the player's:
  ; kept unless the player says otherwise, or a silent uninstall asks for it.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${If} ${Errors}
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
      "Also remove your overlay settings (push-to-talk key, window position) and the page's stored data, such as your sign-in?" \
      /SD IDNO IDNO done
  ${EndIf}
  Delete "$APPDATA\Quarrystone\overlay_settings.txt"
  Delete "$APPDATA\Quarrystone\overlay_settings.txt.tmp"
  RMDir "$APPDATA\Quarrystone"
  RMDir /r "$LOCALAPPDATA\Quarrystone\OverlayWebView"
  RMDir "$LOCALAPPDATA\Quarrystone"
  done:
SectionEnd
