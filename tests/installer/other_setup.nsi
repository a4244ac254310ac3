; The setup of a recording application that ships the x86 driver, written
; as a 32-bit setup writes it: into the system folder that it sees ($SYSDIR:
; on 64-bit Windows, System32, which Windows redirects to SysWOW64 for a
; 32-bit program), counted in SharedDLLs by the library macros in the
; registry view that a 32-bit program has. installer_test.sh builds it:
;
;   makensis -DDRIVER=<x86 Zantro.dll> -DOUTFILE=<setup.exe> other_setup.nsi
;
; and runs it with /S; its uninstaller is not needed.
Unicode true
RequestExecutionLevel admin
SilentInstall silent
OutFile "${OUTFILE}"
!include "Library.nsh"

Var AlreadyInstalled

Section
  StrCpy $AlreadyInstalled ""
  !insertmacro InstallLib DLL $AlreadyInstalled REBOOT_PROTECTED "${DRIVER}" "$SYSDIR\Zantro.dll" "$SYSDIR"
SectionEnd
