; The Windows installer quillet-setup.exe (NSIS 3, 64-bit). Built by the
; package target with:
;   makensis -DVERSION=... -DFILES=<folder> -DOUTFILE=<exe> -DTHUMBNAIL_CLSID={...}
;   quillet-setup.exe            for the current user (no administrator needed)
;   quillet-setup.exe /AllUsers  for every user of the machine (run it elevated)
;   /S                           silently; /D=<folder> another install folder (last)
; It installs quillet.exe, the converter quillet-convert.exe, Explorer's thumbnail
; provider quillet-thumbnail.dll, a Start-menu entry and the picture file types:
; "Open" and "Open in mixed colours" for every type, two-frame types opening
; mixed by default. The uninstaller removes every key and file it added.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define APP "Quillet"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillet"
!define SINGLE_TYPE "Quillet.FLI"
!define TWO_FRAME_TYPE "Quillet.IFLI"
!define APPLICATION_KEY "Software\Classes\Applications\quillet.exe"
!define SHCNE_ASSOCCHANGED 0x08000000
; The thumbnail provider: its class (THUMBNAIL_CLSID, from the build) and the
; key under an extension that names a type's IThumbnailProvider.
!define THUMBNAIL_CLASS_KEY "Software\Classes\CLSID\${THUMBNAIL_CLSID}"
!define THUMBNAIL_SHELLEX "ShellEx\{e357fccd-a995-4576-b01f-234630154e96}"

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
BrandingText "${APP} ${VERSION}"

!define MUI_ICON "${FILES}\quillet.ico"
!define MUI_UNICON "${FILES}\quillet.ico"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${APP}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${APP} installer"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "The Quillet developers"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "The Quillet developers; see LICENSE.txt"

Function .onInit
  SetShellVarContext current
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AllUsers" $R1
  ${IfNot} ${Errors}
    SetShellVarContext all
    StrCpy $INSTDIR "$PROGRAMFILES64\${APP}"
  ${EndIf}
FunctionEnd

; A file type: its extension opens with `progid` (when no other program has
; taken it), and Quillet is offered for it beside any other.
!macro Extension EXT PROGID
  ReadRegStr $0 SHCTX "Software\Classes\${EXT}" ""
  ${If} $0 == ""
    WriteRegStr SHCTX "Software\Classes\${EXT}" "" "${PROGID}"
  ${EndIf}
  WriteRegStr SHCTX "Software\Classes\${EXT}\OpenWithProgids" "${PROGID}" ""
  WriteRegStr SHCTX "${APPLICATION_KEY}\SupportedTypes" "${EXT}" ""
  ; Its thumbnails, when no other program's provider draws them.
  ReadRegStr $0 SHCTX "Software\Classes\${EXT}\${THUMBNAIL_SHELLEX}" ""
  ${If} $0 == ""
    WriteRegStr SHCTX "Software\Classes\${EXT}\${THUMBNAIL_SHELLEX}" "" "${THUMBNAIL_CLSID}"
  ${EndIf}
!macroend

!macro UnExtension EXT PROGID
  ReadRegStr $0 SHCTX "Software\Classes\${EXT}" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue SHCTX "Software\Classes\${EXT}" ""
  ${EndIf}
  DeleteRegValue SHCTX "Software\Classes\${EXT}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty SHCTX "Software\Classes\${EXT}\OpenWithProgids"
  ReadRegStr $0 SHCTX "Software\Classes\${EXT}\${THUMBNAIL_SHELLEX}" ""
  ${If} $0 == "${THUMBNAIL_CLSID}"
    DeleteRegKey SHCTX "Software\Classes\${EXT}\${THUMBNAIL_SHELLEX}"
  ${EndIf}
  DeleteRegKey /ifempty SHCTX "Software\Classes\${EXT}\ShellEx"
  DeleteRegKey /ifempty SHCTX "Software\Classes\${EXT}"
!macroend

; A program type: its name, icon and the two ways to open it. The name goes
; to the command line as it is (%1 unquoted): the file name runs to the end of
; the command line, blanks included.
!macro ProgramType PROGID DESCRIPTION DEFAULT
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "${DESCRIPTION}"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" '"$INSTDIR\quillet.exe",0'
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell" "" "${DEFAULT}"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open" "" "&Open"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\quillet.exe" %1'
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\openmixed" "" "Open in &mixed colours"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\openmixed\command" "" '"$INSTDIR\quillet.exe" -m %1'
!macroend

Section "Quillet"
  SetOutPath "$INSTDIR"
  File "${FILES}\quillet.exe"
  File "${FILES}\quillet-convert.exe"
  File "${FILES}\quillet-thumbnail.dll"
  File "${FILES}\LICENSE.txt"
  File "${FILES}\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\quillet.exe"

  !insertmacro ProgramType "${SINGLE_TYPE}" "C64 FLI picture" "open"
  !insertmacro ProgramType "${TWO_FRAME_TYPE}" "C64 interlaced FLI picture" "openmixed"
  WriteRegStr SHCTX "${APPLICATION_KEY}" "FriendlyAppName" "${APP}"
  WriteRegStr SHCTX "${THUMBNAIL_CLASS_KEY}" "" "${APP} thumbnails"
  WriteRegStr SHCTX "${THUMBNAIL_CLASS_KEY}\InprocServer32" "" "$INSTDIR\quillet-thumbnail.dll"
  WriteRegStr SHCTX "${THUMBNAIL_CLASS_KEY}\InprocServer32" "ThreadingModel" "Apartment"
  WriteRegStr SHCTX "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\quillet.exe" %1'
  ; One frame: .fli (FLI Designer, also the two-frame and $3B00 layouts) and .bml;
  ; two frames: .fun, .fp2 and .fp.
  !insertmacro Extension ".fli" "${SINGLE_TYPE}"
  !insertmacro Extension ".bml" "${SINGLE_TYPE}"
  !insertmacro Extension ".fun" "${TWO_FRAME_TYPE}"
  !insertmacro Extension ".fp2" "${TWO_FRAME_TYPE}"
  !insertmacro Extension ".fp" "${TWO_FRAME_TYPE}"

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "The Quillet developers"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\quillet.exe",0'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
SectionEnd

; Installed for every user when the machine-wide uninstall entry names this folder.
Function un.onInit
  SetShellVarContext current
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    SetShellVarContext all
  ${EndIf}
FunctionEnd

Section "Uninstall"
  !insertmacro UnExtension ".fli" "${SINGLE_TYPE}"
  !insertmacro UnExtension ".bml" "${SINGLE_TYPE}"
  !insertmacro UnExtension ".fun" "${TWO_FRAME_TYPE}"
  !insertmacro UnExtension ".fp2" "${TWO_FRAME_TYPE}"
  !insertmacro UnExtension ".fp" "${TWO_FRAME_TYPE}"
  DeleteRegKey SHCTX "Software\Classes\${SINGLE_TYPE}"
  DeleteRegKey SHCTX "Software\Classes\${TWO_FRAME_TYPE}"
  DeleteRegKey SHCTX "${APPLICATION_KEY}"
  DeleteRegKey SHCTX "${THUMBNAIL_CLASS_KEY}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  Delete "$SMPROGRAMS\${APP}.lnk"
  Delete "$INSTDIR\quillet.exe"
  Delete "$INSTDIR\quillet-convert.exe"
  ; Explorer may hold the provider: then it goes at the next start of Windows.
  Delete /REBOOTOK "$INSTDIR\quillet-thumbnail.dll"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
SectionEnd
