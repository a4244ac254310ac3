; The setup program of Zantro (the autoloader driver) and Tandemark (the disc
; label print utility). Built by scripts/dist.sh:
;
;   makensis -DVERSION=2.2.8 -DUTILITY_VERSION=1.3 -DSTAGE=<release folder>
;            -DOUTFILE=<setup.exe> installer/zantro.nsi
;
;   (-DTARGET=amd64-unicode makes a 64-bit setup program of the same
;   script; the release's is the 32-bit one, which runs on both kinds.)
;
; STAGE is the release folder that dist.sh fills (x64\, x86\, include\,
; samples\, VERSION). What goes where is described in installer/README.md.

!ifdef TARGET
  Target ${TARGET}
!else
  Unicode true
!endif
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!ifndef VERSION | UTILITY_VERSION | STAGE | OUTFILE
  !error "VERSION, UTILITY_VERSION, STAGE and OUTFILE must be defined (see scripts/dist.sh)"
!endif

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Zantro"
!define COMPANY_KEY "Software\Quorvan"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zantro"
!define DATA_FOLDER "Quorvan"
; Users: list, read, write, append, execute, delete (modify); SYSTEM,
; Administrators and the creator of a file: everything. For the folder and
; everything made in it.
!define DATA_SDDL "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)(A;OICIIO;FA;;;CO)"

Name "Zantro ${VERSION} and Tandemark ${UTILITY_VERSION}"
Caption "Zantro ${VERSION} Setup"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\${PRODUCT}"
BrandingText "Zantro ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Zantro"
VIAddVersionKey "FileDescription" "Zantro ${VERSION} and Tandemark ${UTILITY_VERSION} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" ""

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var DataRoot

; The registry view and the file-system view of the machine's own
; architecture (a 32-bit setup program runs under WOW64 on 64-bit Windows).
!macro NativeViews
  ${If} ${RunningX64}
    SetRegView 64
    ${DisableX64FSRedirection}
  ${EndIf}
!macroend

; "DataPath" of one host key in the current registry view: the folder with
; its trailing backslash, as the driver and the utility append file names.
!macro WriteDataPath HOST
  WriteRegStr HKLM "${COMPANY_KEY}\${HOST}" "DataPath" "$DataRoot\${HOST}\"
!macroend

!macro RemoveDataPath HOST
  DeleteRegValue HKLM "${COMPANY_KEY}\${HOST}" "DataPath"
  DeleteRegKey /ifempty HKLM "${COMPANY_KEY}\${HOST}"
  DeleteRegKey /ifempty HKLM "${COMPANY_KEY}"
!macroend

Function .onInit
  SetShellVarContext all
  !insertmacro NativeViews
  ${If} ${RunningX64}
    StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
  ${EndIf}
  ; An earlier installation: the same folder again (its settings stay where
  ; they are, in the data folders).
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

; Makes a data folder writable by every user of the machine.
Function MakeWritable
  Exch $0 ; folder
  Push $1
  Push $2
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "${DATA_SDDL}", i 1, *p .r1, p 0) i .r2'
  ${If} $2 <> 0
    System::Call 'advapi32::SetFileSecurityW(w r0, i 4, p r1) i .r2'
    System::Call 'kernel32::LocalFree(p r1)'
  ${EndIf}
  ${If} $2 = 0
    DetailPrint "Could not give the users write access to $0"
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Section "Install"
  SetShellVarContext all
  !insertmacro NativeViews
  StrCpy $DataRoot "$APPDATA\${DATA_FOLDER}"

  ; The print utility with its own copy of the driver beside it.
  SetOutPath "$INSTDIR"
  ${If} ${RunningX64}
    File "${STAGE}\x64\Tandemark.exe"
    File "${STAGE}\x64\Zantro.dll"
  ${Else}
    File "${STAGE}\x86\Tandemark.exe"
    File "${STAGE}\x86\Zantro.dll"
  ${EndIf}
  File "${STAGE}\VERSION"

  ; The driver where recording hosts load it by name: the system folder of
  ; each architecture.
  ${If} ${RunningX64}
    SetOutPath "$WINDIR\System32"
    File "${STAGE}\x64\Zantro.dll"
    SetOutPath "$WINDIR\SysWOW64"
    File "${STAGE}\x86\Zantro.dll"
  ${Else}
    SetOutPath "$SYSDIR"
    File "${STAGE}\x86\Zantro.dll"
  ${EndIf}

  ; The SDK for host programmers.
  SetOutPath "$INSTDIR\SDK\include"
  File "${STAGE}\include\zantro.h"
  SetOutPath "$INSTDIR\SDK\x64"
  File "${STAGE}\x64\libZantro.dll.a"
  File "${STAGE}\x64\zantro.def"
  SetOutPath "$INSTDIR\SDK\x86"
  File "${STAGE}\x86\libZantro.dll.a"
  File "${STAGE}\x86\zantro-x86.def"
  SetOutPath "$INSTDIR\SDK\samples"
  File "${STAGE}\samples\DISC.PRN"
  File "${STAGE}\samples\DISC.STD"

  ; The hosts' data folders: settings files and debug logs. Files already
  ; there (an earlier installation's settings) are left as they are.
  CreateDirectory "$DataRoot\Tandemark"
  CreateDirectory "$DataRoot\Burnwell"
  Push "$DataRoot\Tandemark"
  Call MakeWritable
  Push "$DataRoot\Burnwell"
  Call MakeWritable

  ; "DataPath" in both registry views, so 64-bit and 32-bit hosts agree.
  ${If} ${RunningX64}
    SetRegView 64
    !insertmacro WriteDataPath Tandemark
    !insertmacro WriteDataPath Burnwell
    SetRegView 32
    !insertmacro WriteDataPath Tandemark
    !insertmacro WriteDataPath Burnwell
    SetRegView 64
  ${Else}
    !insertmacro WriteDataPath Tandemark
    !insertmacro WriteDataPath Burnwell
  ${EndIf}

  ; Start menu (all users); started in its own folder.
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\Tandemark.lnk" "$INSTDIR\Tandemark.exe" "" "$INSTDIR\Tandemark.exe" 0 \
    SW_SHOWNORMAL "" "Print disc labels, directly or through the autoloader"

  ; The uninstaller and its entry in the list of installed programs.
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Zantro ${VERSION} and Tandemark ${UTILITY_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tandemark.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function un.onInit
  SetShellVarContext all
  !insertmacro NativeViews
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  !insertmacro NativeViews
  StrCpy $DataRoot "$APPDATA\${DATA_FOLDER}"

  Delete "$SMPROGRAMS\Tandemark.lnk"

  Delete "$INSTDIR\Tandemark.exe"
  Delete "$INSTDIR\Zantro.dll"
  Delete "$INSTDIR\VERSION"
  Delete "$INSTDIR\SDK\include\zantro.h"
  Delete "$INSTDIR\SDK\x64\libZantro.dll.a"
  Delete "$INSTDIR\SDK\x64\zantro.def"
  Delete "$INSTDIR\SDK\x86\libZantro.dll.a"
  Delete "$INSTDIR\SDK\x86\zantro-x86.def"
  Delete "$INSTDIR\SDK\samples\DISC.PRN"
  Delete "$INSTDIR\SDK\samples\DISC.STD"
  RMDir "$INSTDIR\SDK\include"
  RMDir "$INSTDIR\SDK\x64"
  RMDir "$INSTDIR\SDK\x86"
  RMDir "$INSTDIR\SDK\samples"
  RMDir "$INSTDIR\SDK"

  ; A driver still loaded by a running host goes at the next restart.
  ${If} ${RunningX64}
    Delete /REBOOTOK "$WINDIR\System32\Zantro.dll"
    Delete /REBOOTOK "$WINDIR\SysWOW64\Zantro.dll"
  ${Else}
    Delete /REBOOTOK "$SYSDIR\Zantro.dll"
  ${EndIf}

  ${If} ${RunningX64}
    SetRegView 64
    !insertmacro RemoveDataPath Tandemark
    !insertmacro RemoveDataPath Burnwell
    SetRegView 32
    !insertmacro RemoveDataPath Tandemark
    !insertmacro RemoveDataPath Burnwell
    SetRegView 64
  ${Else}
    !insertmacro RemoveDataPath Tandemark
    !insertmacro RemoveDataPath Burnwell
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ; The settings and logs stay unless the user says otherwise (a silent
  ; uninstall keeps them).
  MessageBox MB_YESNO|MB_ICONQUESTION "Keep the settings files and debug logs of Tandemark and the recording hosts?$\r$\n$\r$\n$DataRoot$\r$\n$\r$\nChoose No to remove them as well." /SD IDYES IDYES keep
    RMDir /r "$DataRoot\Tandemark"
    RMDir /r "$DataRoot\Burnwell"
    RMDir "$DataRoot"
  keep:

  Delete "$INSTDIR\Uninstall.exe"
  SetOutPath "$TEMP"
  RMDir "$INSTDIR"
SectionEnd
