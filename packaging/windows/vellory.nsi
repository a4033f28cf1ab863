; The Windows installer of Vellory, built by scripts/package-windows.sh:
;
;   makensis -DVERSION=1.2.3.4 -DSTAGE=dir -DOUTFILE=vellory-1.2.3.4-setup.exe vellory.nsi
;
; STAGE holds x86\ and x64\, the 32-bit and the 64-bit vellory.exe each with the DLLs it needs,
; installed as they are into Program Files\Vellory. A program loads only TWAIN sources of its own
; bitness and most scanners' drivers are 32-bit, so the Start menu's "Vellory" starts the 32-bit
; program and "Vellory for 64-bit scanner drivers" the other (shortcuts for all users). An
; uninstaller is registered with Windows. The uninstaller removes exactly that and leaves the
; user's settings (HKCU\Software\Ostrelle\Vellory), as Windows programs do.
; Both run silently with /S.

!ifndef VERSION | STAGE | OUTFILE
!error "VERSION, STAGE and OUTFILE must be given with -D"
!endif

; A 64-bit setup program, the kind that the test machines' Wine, which runs no 32-bit code, can
; run. -DTARGET=x86-unicode gives a 32-bit one, which installs the same and also tells 32-bit
; Windows where to turn instead.
!ifndef TARGET
    !define TARGET amd64-unicode
!endif
Unicode true
Target ${TARGET}
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh

!define NEEDS_64_BIT "Vellory's installer needs 64-bit Windows.$\r$\n$\r$\nOn 32-bit Windows, \
use the zip, vellory-${VERSION}-windows.zip: the vellory.exe in its x86 folder runs without \
installing."
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vellory"

Name "Vellory"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Vellory"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

; Windows' version resource takes four numbers: 1.2 is 1.2.0.0.
!searchparse "${VERSION}.0.0.0." "" VERSION_1 "." VERSION_2 "." VERSION_3 "." VERSION_4 "."
VIProductVersion "${VERSION_1}.${VERSION_2}.${VERSION_3}.${VERSION_4}"
VIAddVersionKey "ProductName" "Vellory"
VIAddVersionKey "CompanyName" "Ostrelle"
VIAddVersionKey "FileDescription" "Vellory Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Ostrelle"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    ; Reached on 32-bit Windows by a 32-bit setup program only: a 64-bit one is refused there
    ; by Windows itself, with its own message, before it runs.
    ${IfNot} ${RunningX64}
        MessageBox MB_OK|MB_ICONSTOP "${NEEDS_64_BIT}" /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Vellory"
    SetOutPath "$INSTDIR\x86"
    File "${STAGE}/x86/vellory.exe"
    !if /FileExists "${STAGE}/x86/*.dll"
        File "${STAGE}/x86/*.dll"
    !endif
    SetOutPath "$INSTDIR\x64"
    File "${STAGE}/x64/vellory.exe"
    !if /FileExists "${STAGE}/x64/*.dll"
        File "${STAGE}/x64/*.dll"
    !endif
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    CreateShortcut "$SMPROGRAMS\Vellory.lnk" "$INSTDIR\x86\vellory.exe"
    CreateShortcut "$SMPROGRAMS\Vellory for 64-bit scanner drivers.lnk" "$INSTDIR\x64\vellory.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Vellory"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Ostrelle"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\x86\vellory.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ; In KiB, as Programs and Features shows it.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

; The folder is left where something other than the installed files is still in it.
Section "Uninstall"
    Delete "$INSTDIR\x86\vellory.exe"
    Delete "$INSTDIR\x86\*.dll"
    RMDir "$INSTDIR\x86"
    Delete "$INSTDIR\x64\vellory.exe"
    Delete "$INSTDIR\x64\*.dll"
    RMDir "$INSTDIR\x64"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Vellory.lnk"
    Delete "$SMPROGRAMS\Vellory for 64-bit scanner drivers.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
