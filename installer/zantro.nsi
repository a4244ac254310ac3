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
; With a certificate, dist.sh adds -DSIGN=<scripts/sign-file>, which signs
; the uninstaller before it goes into the setup program.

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
!include "Library.nsh"
!include "WordFunc.nsh"

!define PRODUCT "Zantro"
!define PUBLISHER "Quorvan"
!define COMPANY_KEY "Software\Quorvan"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zantro"
!define SESSION_MANAGER_KEY "SYSTEM\CurrentControlSet\Control\Session Manager"
!define SHARED_DLLS_KEY "Software\Microsoft\Windows\CurrentVersion\SharedDLLs"
!define DATA_FOLDER "Quorvan"
; Users: list, read, write, append, execute, delete (modify); SYSTEM,
; Administrators and the creator of a file: everything. For the folder and
; everything made in it.
!define DATA_SDDL "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)(A;OICIIO;FA;;;CO)"
; The same rights as they are inherited by what is already in the folder (an
; earlier installation's settings files and logs, or a folder in it).
!define DATA_FILE_SDDL "D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1301bf;;;BU)"
!define DATA_SUBFOLDER_SDDL "D:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1301bf;;;BU)(A;OICIIOID;FA;;;CO)"

; Uninstall.exe (installer/uninstall/), which runs the uninstaller
; (Uninstall.dat) from a temporary folder, waits for it and returns its exit
; code: the 32-bit build's, or the 64-bit build's for a 64-bit setup program
; (BUILD_DIR: the project's build folders, "build" beside this folder).
!ifndef BUILD_DIR
  !define BUILD_DIR "${__FILEDIR__}/../build"
!endif
; UNINSTALL_EXE given: that file (make dist passes its signed copy).
!ifndef UNINSTALL_EXE
  !ifdef TARGET
    !define UNINSTALL_EXE "${BUILD_DIR}/win64/installer/Uninstall.exe"
  !else
    !define UNINSTALL_EXE "${BUILD_DIR}/win32/installer/Uninstall.exe"
  !endif
!endif

Name "Zantro ${VERSION} and Tandemark ${UTILITY_VERSION}"
Caption "Zantro ${VERSION} Setup"
OutFile "${OUTFILE}"
!ifdef SIGN
  ; The uninstaller that the setup writes is this signed file, byte for byte.
  !uninstfinalize '"${SIGN}" "%1"' = 0
!endif
InstallDir "$PROGRAMFILES\${PRODUCT}"
BrandingText "Zantro ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Zantro"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "Zantro ${VERSION} and Tandemark ${UTILITY_VERSION} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" ""

; A file in use (a recording host or Tandemark has the driver loaded) is
; replaced or removed when Windows restarts: the last page then asks for the
; restart, "later" chosen unless the user says otherwise, since a restart
; would end a recording in progress.
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_REBOOTLATER_DEFAULT
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_REBOOTLATER_DEFAULT
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

Var DataRoot
; Not empty when an earlier installation of this setup holds a reference
; on the system folders' driver (SharedDLLs): an upgrade counts it once.
Var SharedCounted

; The registry view of the machine's own architecture (a 32-bit setup
; program runs under WOW64 on 64-bit Windows). File-system redirection stays
; on: it is turned off only around the writes and deletes in the system
; folders (the library macros with LIBRARY_X64, CancelPending).
!macro NativeRegView
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
!macroend

; The setup and the uninstaller never run at the same time (nor two of
; either): each holds this mutex while it runs, and one that finds it taken
; says so and exits with 1618 (as Windows Installer does while another
; installation runs).
!define SETUP_MUTEX "Global\ZantroSetup"
!macro OneSetupAtATime
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_MUTEX}") p .r0 ?e'
  Pop $1
  ${If} $1 = 183 ; ERROR_ALREADY_EXISTS
    MessageBox MB_OK|MB_ICONSTOP "Another setup or uninstall of Zantro is running.$\r$\n$\r$\nWait until it has finished, then try again." /SD IDOK
    SetErrorLevel 1618
    Quit
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext all
  !insertmacro OneSetupAtATime
  !insertmacro NativeRegView
  ; $INSTDIR holds the default unless /D gave a folder: only the default is
  ; replaced, by the 64-bit program folder and by an earlier installation's
  ; folder (its settings stay where they are, in the data folders).
  ${If} $INSTDIR == "$PROGRAMFILES\${PRODUCT}"
    ${If} ${RunningX64}
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${EndIf}
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
      StrCpy $INSTDIR $0
    ${EndIf}
  ${EndIf}
  ; An older setup does not replace a newer installation unless the user
  ; asks for it (/ALLOWDOWNGRADE): it stops with exit code 1638.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 != ""
    ${VersionCompare} "${VERSION}" "$0" $1
    ${If} $1 = 2
      ${GetParameters} $2
      ClearErrors
      ${GetOptions} $2 "/ALLOWDOWNGRADE" $3
      ${If} ${Errors}
        MessageBox MB_OK|MB_ICONSTOP "Zantro $0 is installed, which is newer than this setup's version ${VERSION}.$\r$\n$\r$\nSetup stops and leaves the installed version as it is. To install version ${VERSION} over it anyway, run Setup with /ALLOWDOWNGRADE." /SD IDOK
        SetErrorLevel 1638
        Abort
      ${EndIf}
      DetailPrint "Replacing the newer Zantro $0 with ${VERSION} (/ALLOWDOWNGRADE)"
    ${EndIf}
  ${EndIf}
  ReadRegDWORD $SharedCounted HKLM "${UNINSTALL_KEY}" "SharedDLLsCounted"
  ${If} $SharedCounted != 1
    StrCpy $SharedCounted ""
  ${EndIf}
FunctionEnd

Function .onInstSuccess
  ${If} ${RebootFlag}
    SetErrorLevel 3010
  ${EndIf}
FunctionEnd

; A file, folder or value that could not be written: the setup stops with
; exit code 2 and says which (the uninstaller is already in place).
Function WriteFailed
  Exch $0 ; what
  DetailPrint "Could not write $0"
  MessageBox MB_OK|MB_ICONSTOP "Could not write $0.$\r$\n$\r$\nSetup stops. Close the programs that use it and run Setup again." /SD IDOK
  SetErrorLevel 2
  Pop $0
  Abort
FunctionEnd

!macro CheckWritten WHAT
  ${If} ${Errors}
    Push `${WHAT}`
    Call WriteFailed
  ${EndIf}
!macroend

; A plain file of the release into the current output folder.
!macro CheckedFile SOURCE NAME
  ClearErrors
  File "${SOURCE}"
  !insertmacro CheckWritten "$OUTDIR\${NAME}"
!macroend

; A program or library into the program folder: a file in use is replaced
; when Windows restarts. The program folder holds what this setup ships,
; whatever the version of the file there.
!macro ProgramFile SOURCE NAME
  !define LIBRARY_IGNORE_VERSION
  ClearErrors
  !insertmacro InstallLib DLL NOTSHARED REBOOT_PROTECTED "${SOURCE}" "$INSTDIR\${NAME}" "$INSTDIR"
  !insertmacro CheckWritten "$INSTDIR\${NAME}"
  !undef LIBRARY_IGNORE_VERSION
!macroend

; The driver into a system folder, where recording hosts load it by name:
; replaced only by a newer version, counted in SharedDLLs (another setup may
; have put it there too) as NAME in the registry view VIEW, and, when it is
; in use, replaced when Windows restarts. Redirection is off around the
; write, so FOLDER is the folder named (SysWOW64 is the 32-bit one). This
; installation's reference is counted once, however often it is installed.
!macro SystemDriver SOURCE FOLDER NAME VIEW
  !define LIBRARY_X64
  ClearErrors
  !insertmacro InstallLib DLL NOTSHARED REBOOT_PROTECTED "${SOURCE}" "${FOLDER}\Zantro.dll" "${FOLDER}"
  !insertmacro CheckWritten "${FOLDER}\Zantro.dll"
  !undef LIBRARY_X64
  ${If} $SharedCounted == ""
    SetRegView ${VIEW}
    ReadRegDWORD $0 HKLM "${SHARED_DLLS_KEY}" "${NAME}"
    IntOp $0 $0 + 1
    ClearErrors
    WriteRegDWORD HKLM "${SHARED_DLLS_KEY}" "${NAME}" $0
    !insertmacro NativeRegView
    !insertmacro CheckWritten "the shared count of ${NAME}"
  ${EndIf}
!macroend

; Drops the operations that Windows would do at the next restart
; (PendingFileRenameOperations) on the file or folder on the stack: an
; uninstall's pending delete, or an earlier setup's pending replacement, would
; otherwise undo this installation's file at the restart, and a setup's
; pending replacement would bring a removed file back. The temporary file
; of a dropped replacement is deleted. Every other program's operation stays
; as it was, byte for byte. The value is a list of pairs: the file ("\??\"
; and the path) and what becomes of it (empty: deleted; else the new name,
; "!" before it when it replaces a file). For the setup (UN empty) and the
; uninstaller (UN "un.").
!macro CancelPendingFunction UN
Function ${UN}CancelPending
  Exch $0 ; path
  Push $1 ; key
  Push $2 ; result
  Push $3 ; type
  Push $4 ; size in bytes
  Push $5 ; the list read
  Push $6 ; the list kept
  Push $7 ; position in the list read
  Push $8 ; end of the list read
  Push $9 ; position in the list kept
  Push $R0 ; first string of a pair, its pointer, its length
  Push $R1
  Push $R2
  Push $R3 ; second string of a pair, its pointer, its length
  Push $R4
  Push $R5
  Push $R6 ; pairs dropped
  ; KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY
  System::Call 'advapi32::RegOpenKeyExW(p 0x80000002, w "${SESSION_MANAGER_KEY}", i 0, i 0x103, *p .r1) i .r2'
  ${If} $2 = 0
    StrCpy $4 0
    System::Call 'advapi32::RegQueryValueExW(p r1, w "PendingFileRenameOperations", p 0, *i .r3, p 0, *i r4r4) i .r2'
    ${If} $2 = 0
    ${AndIf} $3 = 7 ; REG_MULTI_SZ
    ${AndIf} $4 > 0
    ${AndIf} $4 < 1048576
      ; Both buffers zeroed and four bytes longer than the value, so that
      ; every string in them ends.
      IntOp $2 $4 + 4
      System::Alloc $2
      Pop $5
      System::Alloc $2
      Pop $6
      System::Call 'advapi32::RegQueryValueExW(p r1, w "PendingFileRenameOperations", p 0, p 0, p r5, *i r4r4) i .r2'
      ${If} $2 = 0
        StrCpy $7 $5
        IntPtrOp $8 $5 + $4
        StrCpy $9 $6
        StrCpy $R6 0
        ${Do}
          ${IfThen} $7 P>= $8 ${|} ${ExitDo} ${|}
          StrCpy $R1 $7
          System::Call 'kernel32::lstrlenW(p r7) i .R2'
          ${IfThen} $R2 = 0 ${|} ${ExitDo} ${|}
          System::Call 'kernel32::lstrcpynW(w .R0, p r7, i ${NSIS_MAX_STRLEN}) p'
          IntOp $2 $R2 + 1
          IntOp $2 $2 * 2
          IntPtrOp $7 $7 + $2
          ${IfThen} $7 P>= $8 ${|} ${ExitDo} ${|}
          StrCpy $R4 $7
          System::Call 'kernel32::lstrlenW(p r7) i .R5'
          System::Call 'kernel32::lstrcpynW(w .R3, p r7, i ${NSIS_MAX_STRLEN}) p'
          IntOp $2 $R5 + 1
          IntOp $2 $2 * 2
          IntPtrOp $7 $7 + $2
          ; The paths without "\??\" and "!".
          StrCpy $2 $R0 4
          ${IfThen} $2 == "\??\" ${|} StrCpy $R0 $R0 "" 4 ${|}
          StrCpy $2 $R3 1
          ${IfThen} $2 == "!" ${|} StrCpy $R3 $R3 "" 1 ${|}
          StrCpy $2 $R3 4
          ${IfThen} $2 == "\??\" ${|} StrCpy $R3 $R3 "" 4 ${|}
          ${If} $R0 == $0
          ${OrIf} $R3 == $0
            IntOp $R6 $R6 + 1
            DetailPrint "Cancelled the pending operation on $0"
            ${If} $R3 == $0
            ${AndIf} $R0 != $0
              ${DisableX64FSRedirection}
              Delete $R0
              ${EnableX64FSRedirection}
            ${EndIf}
          ${Else}
            ; The pair is kept as it was.
            IntOp $2 $R2 + 1
            IntOp $2 $2 * 2
            System::Call 'kernel32::RtlMoveMemory(p r9, p R1, i r2)'
            IntPtrOp $9 $9 + $2
            IntOp $2 $R5 + 1
            IntOp $2 $2 * 2
            System::Call 'kernel32::RtlMoveMemory(p r9, p R4, i r2)'
            IntPtrOp $9 $9 + $2
          ${EndIf}
        ${Loop}
        ${If} $R6 > 0
          IntPtrOp $2 $9 - $6
          ${If} $2 = 0
            System::Call 'advapi32::RegDeleteValueW(p r1, w "PendingFileRenameOperations") i .r2'
          ${Else}
            ; and the empty string that ends the list
            IntOp $2 $2 + 2
            System::Call 'advapi32::RegSetValueExW(p r1, w "PendingFileRenameOperations", i 0, i 7, p r6, i r2) i .r2'
          ${EndIf}
          ${If} $2 <> 0
            Push "the pending operations of the next restart ($0)"
            Call ${UN}WriteFailed
          ${EndIf}
        ${EndIf}
      ${EndIf}
      System::Free $5
      System::Free $6
    ${EndIf}
    System::Call 'advapi32::RegCloseKey(p r1)'
  ${EndIf}
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
  Pop $9
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro CancelPendingFunction ""

!macro CancelPending PATH
  Push "${PATH}"
  Call CancelPending
!macroend

; Rights that could not be given: the setup stops with exit code 2 and says
; which file or folder (silently: no message), since hosts and Tandemark run
; by users could not keep their settings and logs there.
Function RightsFailed
  Exch $0 ; file or folder
  DetailPrint "Could not give the users write access to $0"
  MessageBox MB_OK|MB_ICONSTOP "Could not give the users write access to $0.$\r$\n$\r$\nRecording hosts and Tandemark run by users could not keep their settings and logs there. Setup stops. Give the Users group modify rights to it, or remove it, and run Setup again." /SD IDOK
  SetErrorLevel 2
  Pop $0
  Abort
FunctionEnd

; Gives one file or folder already in a data folder the rights it inherits
; from there (${Locate} callback: $R9 the path, $R6 empty for a folder).
Function InheritDataRights
  Push $0
  Push $1
  ${If} $R6 == ""
    StrCpy $0 "${DATA_SUBFOLDER_SDDL}"
  ${Else}
    StrCpy $0 "${DATA_FILE_SDDL}"
  ${EndIf}
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w r0, i 1, *p .r1, p 0) i .r0'
  ${If} $0 <> 0
    System::Call 'advapi32::SetFileSecurityW(w R9, i 4, p r1) i .r0'
    System::Call 'kernel32::LocalFree(p r1)'
  ${EndIf}
  ${If} $0 = 0
    Push $R9
    Call RightsFailed
  ${EndIf}
  Pop $1
  Pop $0
  Push ""
FunctionEnd

; Makes a data folder, and what is already in it, writable by every user of
; the machine.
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
    Push $0
    Call RightsFailed
  ${EndIf}
  ${Locate} "$0" "/L=FD /M=*.*" InheritDataRights
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; "DataPath" of the host key on the stack, in both registry views (so that
; 64-bit and 32-bit hosts agree): a value that is there already (a recording
; application's, with its settings in that folder, or an earlier
; installation's) is kept, and a view without one gets the same folder (the
; 64-bit view's first); with none anywhere, the host's own data folder with
; its trailing backslash, as the driver and the utility append file names.
; Each value written is remembered in the uninstall entry, and only those
; are removed by the uninstaller. The data folder is made and made writable
; when the data path is the host's own.
Function InstallDataPath
  Exch $R0 ; host key
  Push $R1 ; the data path
  Push $R2 ; a value is in the 64-bit view
  Push $R3 ; a value is in the 32-bit view
  Push $R4
  StrCpy $R1 ""
  StrCpy $R2 0
  StrCpy $R3 0
  ${If} ${RunningX64}
    SetRegView 64
    ClearErrors
    ReadRegStr $R4 HKLM "${COMPANY_KEY}\$R0" "DataPath"
    ${IfNot} ${Errors}
      StrCpy $R2 1
      StrCpy $R1 $R4
    ${EndIf}
  ${EndIf}
  SetRegView 32
  ClearErrors
  ReadRegStr $R4 HKLM "${COMPANY_KEY}\$R0" "DataPath"
  ${IfNot} ${Errors}
    StrCpy $R3 1
    ${IfThen} $R2 = 0 ${|} StrCpy $R1 $R4 ${|}
  ${EndIf}
  ${If} $R2 = 0
  ${AndIf} $R3 = 0
    StrCpy $R1 "$DataRoot\$R0\"
  ${EndIf}
  ${If} $R1 == "$DataRoot\$R0\"
    ClearErrors
    CreateDirectory "$DataRoot\$R0"
    !insertmacro CheckWritten "$DataRoot\$R0"
    Push "$DataRoot\$R0"
    Call MakeWritable
  ${EndIf}
  ClearErrors
  ${If} ${RunningX64}
  ${AndIf} $R2 = 0
    SetRegView 64
    WriteRegStr HKLM "${COMPANY_KEY}\$R0" "DataPath" $R1
    WriteRegStr HKLM "${UNINSTALL_KEY}" "CreatedDataPath $R0 64" $R1
  ${EndIf}
  ${If} $R3 = 0
    SetRegView 32
    WriteRegStr HKLM "${COMPANY_KEY}\$R0" "DataPath" $R1
    !insertmacro NativeRegView
    WriteRegStr HKLM "${UNINSTALL_KEY}" "CreatedDataPath $R0 32" $R1
  ${EndIf}
  !insertmacro NativeRegView
  !insertmacro CheckWritten '"DataPath" of $R0'
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

Section "Install"
  SetShellVarContext all
  !insertmacro NativeRegView
  StrCpy $DataRoot "$APPDATA\${DATA_FOLDER}"

  ; The uninstaller and its entry first, so that a setup stopped half-way
  ; leaves a way to remove what it wrote. The version goes into the entry
  ; when everything is in place.
  ClearErrors
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.dat"
  !insertmacro CheckWritten "$INSTDIR\Uninstall.dat"
  ClearErrors
  File "/oname=Uninstall.exe" "${UNINSTALL_EXE}"
  !insertmacro CheckWritten "$INSTDIR\Uninstall.exe"
  ClearErrors
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Zantro ${VERSION} and Tandemark ${UTILITY_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tandemark.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  !insertmacro CheckWritten "the uninstall entry"

  ; A removal or an earlier setup waiting for a restart must not undo what
  ; this one writes.
  !insertmacro CancelPending "$INSTDIR\Tandemark.exe"
  !insertmacro CancelPending "$INSTDIR\Zantro.dll"
  !insertmacro CancelPending "$INSTDIR\Uninstall.exe"
  !insertmacro CancelPending "$INSTDIR"
  ${If} ${RunningX64}
    !insertmacro CancelPending "$WINDIR\System32\Zantro.dll"
    !insertmacro CancelPending "$WINDIR\SysWOW64\Zantro.dll"
  ${Else}
    !insertmacro CancelPending "$SYSDIR\Zantro.dll"
  ${EndIf}

  ; The print utility with its own copy of the driver beside it.
  ${If} ${RunningX64}
    !insertmacro ProgramFile "${STAGE}\x64\Tandemark.exe" Tandemark.exe
    !insertmacro ProgramFile "${STAGE}\x64\Zantro.dll" Zantro.dll
  ${Else}
    !insertmacro ProgramFile "${STAGE}\x86\Tandemark.exe" Tandemark.exe
    !insertmacro ProgramFile "${STAGE}\x86\Zantro.dll" Zantro.dll
  ${EndIf}
  SetOutPath "$INSTDIR"
  !insertmacro CheckedFile "${STAGE}\VERSION" VERSION

  ; The driver where recording hosts load it by name: the system folder of
  ; each architecture.
  ; Each counted where a setup of that architecture counts it: the x64 one
  ; in the 64-bit view, the x86 one in the 32-bit view under the name that a
  ; 32-bit program sees (System32, which Windows redirects to SysWOW64 for
  ; it), so that this count and a 32-bit setup's meet (installer/README.md).
  ${If} ${RunningX64}
    !insertmacro SystemDriver "${STAGE}\x64\Zantro.dll" "$WINDIR\System32" "$WINDIR\System32\Zantro.dll" 64
    !insertmacro SystemDriver "${STAGE}\x86\Zantro.dll" "$WINDIR\SysWOW64" "$SYSDIR\Zantro.dll" 32
  ${Else}
    !insertmacro SystemDriver "${STAGE}\x86\Zantro.dll" "$SYSDIR" "$SYSDIR\Zantro.dll" 32
  ${EndIf}
  ; An installation of an earlier build of this setup counted the x86 driver
  ; in the 64-bit view under its SysWOW64 name: that reference moves to the
  ; count above.
  ${If} ${RunningX64}
  ${AndIf} $SharedCounted == 1
    ClearErrors
    ReadRegDWORD $0 HKLM "${SHARED_DLLS_KEY}" "$WINDIR\SysWOW64\Zantro.dll"
    ${IfNot} ${Errors}
      IntOp $0 $0 - 1
      ${If} $0 > 0
        WriteRegDWORD HKLM "${SHARED_DLLS_KEY}" "$WINDIR\SysWOW64\Zantro.dll" $0
      ${Else}
        DeleteRegValue HKLM "${SHARED_DLLS_KEY}" "$WINDIR\SysWOW64\Zantro.dll"
      ${EndIf}
      SetRegView 32
      ReadRegDWORD $0 HKLM "${SHARED_DLLS_KEY}" "$SYSDIR\Zantro.dll"
      IntOp $0 $0 + 1
      WriteRegDWORD HKLM "${SHARED_DLLS_KEY}" "$SYSDIR\Zantro.dll" $0
      !insertmacro NativeRegView
    ${EndIf}
  ${EndIf}
  ClearErrors
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "SharedDLLsCounted" 1
  !insertmacro CheckWritten "the uninstall entry"
  StrCpy $SharedCounted 1

  ; The SDK for host programmers.
  SetOutPath "$INSTDIR\SDK\include"
  !insertmacro CheckedFile "${STAGE}\include\zantro.h" zantro.h
  SetOutPath "$INSTDIR\SDK\x64"
  !insertmacro CheckedFile "${STAGE}\x64\libZantro.dll.a" libZantro.dll.a
  !insertmacro CheckedFile "${STAGE}\x64\Zantro.lib" Zantro.lib
  !insertmacro CheckedFile "${STAGE}\x64\zantro.def" zantro.def
  SetOutPath "$INSTDIR\SDK\x86"
  !insertmacro CheckedFile "${STAGE}\x86\libZantro.dll.a" libZantro.dll.a
  !insertmacro CheckedFile "${STAGE}\x86\Zantro.lib" Zantro.lib
  !insertmacro CheckedFile "${STAGE}\x86\zantro-x86.def" zantro-x86.def
  SetOutPath "$INSTDIR\SDK\samples"
  !insertmacro CheckedFile "${STAGE}\samples\DISC.PRN" DISC.PRN
  !insertmacro CheckedFile "${STAGE}\samples\DISC.STD" DISC.STD

  ; The hosts' data folders (settings files and debug logs) and "DataPath".
  ; Files already there (an earlier installation's settings) are left as
  ; they are.
  Push Tandemark
  Call InstallDataPath
  Push Burnwell
  Call InstallDataPath

  ; Start menu (all users); started in its own folder.
  SetOutPath "$INSTDIR"
  ClearErrors
  CreateShortCut "$SMPROGRAMS\Tandemark.lnk" "$INSTDIR\Tandemark.exe" "" "$INSTDIR\Tandemark.exe" 0 \
    SW_SHOWNORMAL "" "Print disc labels, directly or through the autoloader"
  !insertmacro CheckWritten "$SMPROGRAMS\Tandemark.lnk"

  ; The size on the disk: the program folder and the system folders' copies.
  ; A replacement waiting for the restart (its temporary file beside the
  ; file in use) is counted once, as the file in use.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  ${GetSize} "$INSTDIR" "/M=ns*.tmp /S=0K /G=0" $1 $2 $3
  ${IfThen} $1 != "" ${|} IntOp $0 $0 - $1 ${|}
  ${DisableX64FSRedirection}
  ${If} ${RunningX64}
    ${GetSize} "$WINDIR\System32" "/M=Zantro.dll /S=0K /G=0" $1 $2 $3
    IntOp $0 $0 + $1
    ${GetSize} "$WINDIR\SysWOW64" "/M=Zantro.dll /S=0K /G=0" $1 $2 $3
    IntOp $0 $0 + $1
  ${Else}
    ${GetSize} "$SYSDIR" "/M=Zantro.dll /S=0K /G=0" $1 $2 $3
    IntOp $0 $0 + $1
  ${EndIf}
  ${EnableX64FSRedirection}
  IntFmt $0 "0x%08X" $0
  ClearErrors
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  !insertmacro CheckWritten "the uninstall entry"

  ${If} ${RebootFlag}
    DetailPrint "A file in use is replaced when Windows restarts: restart Windows to complete the installation."
  ${EndIf}
SectionEnd

Function un.onInit
  SetShellVarContext all
  !insertmacro OneSetupAtATime
  !insertmacro NativeRegView
FunctionEnd

; Not empty when something could not be removed (exit code 2).
Var UninstallFailed

Function un.onUninstSuccess
  ${If} $UninstallFailed != ""
    SetErrorLevel 2
  ${ElseIf} ${RebootFlag}
    SetErrorLevel 3010
  ${EndIf}
FunctionEnd

; Something that could not be removed or written: the uninstaller says so
; (silently: none), goes on with the rest, and exits with 2.
Function un.WriteFailed
  Exch $0 ; what
  DetailPrint "Could not write $0"
  MessageBox MB_OK|MB_ICONEXCLAMATION "Could not write $0.$\r$\n$\r$\nThe rest is removed." /SD IDOK
  StrCpy $UninstallFailed 1
  Pop $0
FunctionEnd

!insertmacro CancelPendingFunction "un."

!macro un.CancelPending PATH
  Push "${PATH}"
  Call un.CancelPending
!macroend

; A system folder's driver FILE (redirection off: SysWOW64 is the 32-bit
; one), counted in SharedDLLs as NAME in the registry view VIEW: this
; installation's reference goes, and the file goes when no other
; installation counts on it (or no count is there). Then a replacement of
; it waiting for the restart (an earlier setup's, while a host had it
; loaded) is dropped too, so that the restart does not bring it back; a
; driver still loaded is moved aside and removed at the restart (a file
; removed at the restart by its own name would take a reinstalled driver
; with it).
!macro un.SystemDriver FILE NAME VIEW
  SetRegView ${VIEW}
  ClearErrors
  ReadRegDWORD $0 HKLM "${SHARED_DLLS_KEY}" "${NAME}"
  ${If} ${Errors}
    StrCpy $0 0
  ${Else}
    IntOp $0 $0 - 1
  ${EndIf}
  ${If} $0 > 0
    WriteRegDWORD HKLM "${SHARED_DLLS_KEY}" "${NAME}" $0
    !insertmacro NativeRegView
    DetailPrint "Kept ${FILE}: other installations count on it"
  ${Else}
    DeleteRegValue HKLM "${SHARED_DLLS_KEY}" "${NAME}"
    !insertmacro NativeRegView
    !insertmacro un.CancelPending "${FILE}"
    !define LIBRARY_X64
    !insertmacro UnInstallLib DLL NOTSHARED REBOOT_PROTECTED "${FILE}"
    !undef LIBRARY_X64
  ${EndIf}
!macroend

; 1 when the setup made "DataPath" of that host point at the host's own
; data folder: only then does the uninstaller offer to remove the folder.
Var OwnTandemarkFolder
Var OwnBurnwellFolder

; "DataPath" of the host key on the stack, in the registry view of the
; second value on the stack (64 or 32): removed when it is still the value
; that the setup wrote (remembered in the uninstall entry). A value that was
; there before the installation stays.
Function un.RemoveDataPath
  Exch $R0 ; host key
  Exch
  Exch $R1 ; view
  Push $R2
  Push $R3
  !insertmacro NativeRegView
  ReadRegStr $R2 HKLM "${UNINSTALL_KEY}" "CreatedDataPath $R0 $R1"
  ${If} $R2 != ""
    ${If} $R2 == "$DataRoot\$R0\"
      ${IfThen} $R0 == Tandemark ${|} StrCpy $OwnTandemarkFolder 1 ${|}
      ${IfThen} $R0 == Burnwell ${|} StrCpy $OwnBurnwellFolder 1 ${|}
    ${EndIf}
    ${If} $R1 = 64
      SetRegView 64
    ${Else}
      SetRegView 32
    ${EndIf}
    ReadRegStr $R3 HKLM "${COMPANY_KEY}\$R0" "DataPath"
    ${If} $R3 == $R2
      DeleteRegValue HKLM "${COMPANY_KEY}\$R0" "DataPath"
      DeleteRegKey /ifempty HKLM "${COMPANY_KEY}\$R0"
      DeleteRegKey /ifempty HKLM "${COMPANY_KEY}"
    ${EndIf}
    !insertmacro NativeRegView
  ${EndIf}
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

!macro un.RemoveDataPath HOST VIEW
  Push ${VIEW}
  Push ${HOST}
  Call un.RemoveDataPath
!macroend

Section "Uninstall"
  SetShellVarContext all
  StrCpy $UninstallFailed ""
  !insertmacro NativeRegView
  StrCpy $DataRoot "$APPDATA\${DATA_FOLDER}"

  Delete "$SMPROGRAMS\Tandemark.lnk"

  ; A setup's replacement of a program file waiting for the restart (the
  ; file was in use) must not bring it back. A program still running
  ; (Tandemark, or a host with the utility's copy of the driver) is moved
  ; aside and removed when Windows restarts.
  !insertmacro un.CancelPending "$INSTDIR\Tandemark.exe"
  !insertmacro un.CancelPending "$INSTDIR\Zantro.dll"
  !insertmacro un.CancelPending "$INSTDIR"
  !insertmacro UnInstallLib DLL NOTSHARED REBOOT_PROTECTED "$INSTDIR\Tandemark.exe"
  !insertmacro UnInstallLib DLL NOTSHARED REBOOT_PROTECTED "$INSTDIR\Zantro.dll"
  Delete "$INSTDIR\VERSION"
  Delete "$INSTDIR\SDK\include\zantro.h"
  Delete "$INSTDIR\SDK\x64\libZantro.dll.a"
  Delete "$INSTDIR\SDK\x64\Zantro.lib"
  Delete "$INSTDIR\SDK\x64\zantro.def"
  Delete "$INSTDIR\SDK\x86\libZantro.dll.a"
  Delete "$INSTDIR\SDK\x86\Zantro.lib"
  Delete "$INSTDIR\SDK\x86\zantro-x86.def"
  Delete "$INSTDIR\SDK\samples\DISC.PRN"
  Delete "$INSTDIR\SDK\samples\DISC.STD"
  RMDir "$INSTDIR\SDK\include"
  RMDir "$INSTDIR\SDK\x64"
  RMDir "$INSTDIR\SDK\x86"
  RMDir "$INSTDIR\SDK\samples"
  RMDir "$INSTDIR\SDK"

  ; The system folders' driver.
  ${If} ${RunningX64}
    !insertmacro un.SystemDriver "$WINDIR\System32\Zantro.dll" "$WINDIR\System32\Zantro.dll" 64
    !insertmacro un.SystemDriver "$WINDIR\SysWOW64\Zantro.dll" "$SYSDIR\Zantro.dll" 32
  ${Else}
    !insertmacro un.SystemDriver "$SYSDIR\Zantro.dll" "$SYSDIR\Zantro.dll" 32
  ${EndIf}

  StrCpy $OwnTandemarkFolder 0
  StrCpy $OwnBurnwellFolder 0
  ${If} ${RunningX64}
    !insertmacro un.RemoveDataPath Tandemark 64
    !insertmacro un.RemoveDataPath Burnwell 64
  ${EndIf}
  !insertmacro un.RemoveDataPath Tandemark 32
  !insertmacro un.RemoveDataPath Burnwell 32
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ; The settings and logs in the setup's own data folders stay unless the
  ; user says otherwise (a silent uninstall keeps them).
  ${If} $OwnTandemarkFolder = 1
  ${OrIf} $OwnBurnwellFolder = 1
    MessageBox MB_YESNO|MB_ICONQUESTION "Keep the settings files and debug logs of Tandemark and the recording hosts?$\r$\n$\r$\n$DataRoot$\r$\n$\r$\nChoose No to remove them as well." /SD IDYES IDYES keep
      ${IfThen} $OwnTandemarkFolder = 1 ${|} RMDir /r "$DataRoot\Tandemark" ${|}
      ${IfThen} $OwnBurnwellFolder = 1 ${|} RMDir /r "$DataRoot\Burnwell" ${|}
      RMDir "$DataRoot"
    keep:
  ${EndIf}

  ; Uninstall.exe waits for this uninstaller, which runs from a temporary
  ; folder of its own: it is moved into that folder (a running program can
  ; be renamed, not deleted), where it is deleted at the next restart (no
  ; restart is asked for it).
  Delete "$INSTDIR\Uninstall.dat"
  Delete "$INSTDIR\Uninstall.exe"
  ${If} ${FileExists} "$INSTDIR\Uninstall.exe"
    ClearErrors
    Rename "$INSTDIR\Uninstall.exe" "$EXEDIR\Uninstall-waiting.exe"
    ${IfNot} ${Errors}
      System::Call 'kernel32::MoveFileExW(w "$EXEDIR\Uninstall-waiting.exe", p 0, i 4) i'
      System::Call 'kernel32::MoveFileExW(w "$EXEDIR", p 0, i 4) i'
    ${Else}
      Delete /REBOOTOK "$INSTDIR\Uninstall.exe"
    ${EndIf}
  ${EndIf}
  SetOutPath "$TEMP"
  RMDir /REBOOTOK "$INSTDIR"
SectionEnd

