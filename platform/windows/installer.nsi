; The Windows installer quillet-setup.exe (NSIS 3, 64-bit). Built by the
; package target with:
;   makensis -DVERSION=... -DFILES=<folder> -DOUTFILE=<exe> -DTHUMBNAIL_CLSID={...}
;   quillet-setup.exe            for the current user (no administrator needed)
;   quillet-setup.exe /AllUsers  for every user of the machine (run it elevated)
;   /S                           silently; /D=<folder> another install folder (last)
; It installs quillet.exe, the converter quillet-convert.exe, the gallery quillet-gallery.exe, Explorer's
; thumbnail provider quillet-thumbnail.dll, a Start-menu entry and the picture
; file types: "Open" and "Open in mixed colours" for every type, two-frame
; types opening mixed by default, thumbnails drawn by the provider. Its files have names of Quillet's own, so that a folder
; shared with another program keeps that program's files. The uninstaller
; removes every key and file it added, by name, and the folder when it is then
; empty.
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
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "The Quillet developers; see Quillet-LICENSE.txt"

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

; The files of the install folder, by their names there (the package
; target gives them these names in FILES), and the uninstaller beside them.
!macro ForEachFile DO
  !insertmacro ${DO} "quillet.exe"
  !insertmacro ${DO} "quillet-convert.exe"
  !insertmacro ${DO} "quillet-gallery.exe"
  !insertmacro ${DO} "quillet-thumbnail.dll"
  !insertmacro ${DO} "Quillet-README.txt"
  !insertmacro ${DO} "Quillet-LICENSE.txt"
!macroend
!define UNINSTALLER "Quillet-uninstall.exe"

; The Start-menu entries: each one's name, the program it starts and its
; arguments (the gallery starts in the user's Pictures folder).
!macro ForEachShortcut DO
  !insertmacro ${DO} "${APP}" "quillet.exe" ""
  !insertmacro ${DO} "${APP} Gallery" "quillet-gallery.exe" "--pictures"
!macroend

!macro InstallShortcut NAME PROGRAM ARGUMENTS
  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${PROGRAM}" "${ARGUMENTS}"
!macroend

!macro RemoveShortcut NAME PROGRAM ARGUMENTS
  Delete "$SMPROGRAMS\${NAME}.lnk"
!macroend

!macro InstallFile NAME
  File "${FILES}\${NAME}"
!macroend

; A file in use (the thumbnail provider Explorer holds) goes at the next start of Windows.
!macro RemoveFile NAME
  Delete /REBOOTOK "$INSTDIR\${NAME}"
!macroend

; The program types: each one's name, the verb it opens with by default.
!macro ForEachProgramType DO
  !insertmacro ${DO} "${SINGLE_TYPE}" "C64 FLI picture" "open"
  !insertmacro ${DO} "${TWO_FRAME_TYPE}" "C64 interlaced FLI picture" "openmixed"
!macroend

; The extensions, each with the program type it opens as. One frame: .fli
; (FLI Designer, also the two-frame and $3B00 layouts), .bml and .fd2; two
; frames: .fun, .fp2 and .fp.
!macro ForEachExtension DO
  !insertmacro ${DO} ".fli" "${SINGLE_TYPE}"
  !insertmacro ${DO} ".bml" "${SINGLE_TYPE}"
  !insertmacro ${DO} ".fd2" "${SINGLE_TYPE}"
  !insertmacro ${DO} ".fun" "${TWO_FRAME_TYPE}"
  !insertmacro ${DO} ".fp2" "${TWO_FRAME_TYPE}"
  !insertmacro ${DO} ".fp" "${TWO_FRAME_TYPE}"
!macroend

; A file type: its extension opens with `progid` when no other program owns
; it, and Quillet is offered for it beside any other. An install for every
; user looks at the machine's classes; one for the current user at what that
; user sees, the user's classes over the machine's: an extension the machine
; gives to another program keeps it.
!macro Extension EXT PROGID
  ReadRegStr $0 SHCTX "Software\Classes\${EXT}" ""
  ${If} $0 == ""
  ${AndIfNot} ${ShellVarContextAll}
    ReadRegStr $0 HKLM "Software\Classes\${EXT}" ""
  ${EndIf}
  ${If} $0 == ""
    WriteRegStr SHCTX "Software\Classes\${EXT}" "" "${PROGID}"
  ${EndIf}
  WriteRegStr SHCTX "Software\Classes\${EXT}\OpenWithProgids" "${PROGID}" ""
  WriteRegStr SHCTX "${APPLICATION_KEY}\SupportedTypes" "${EXT}" ""
  ; Its thumbnails, unless another program's provider draws them (seen as
  ; the owner is).
  ReadRegStr $0 SHCTX "Software\Classes\${EXT}\${THUMBNAIL_SHELLEX}" ""
  ${If} $0 == ""
  ${AndIfNot} ${ShellVarContextAll}
    ReadRegStr $0 HKLM "Software\Classes\${EXT}\${THUMBNAIL_SHELLEX}" ""
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "${THUMBNAIL_CLSID}"
    WriteRegStr SHCTX "Software\Classes\${EXT}\${THUMBNAIL_SHELLEX}" "" "${THUMBNAIL_CLSID}"
  ${EndIf}
!macroend

; Takes away what Extension added: the owner and the thumbnail provider only
; where they are Quillet's.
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

; A verb of a program type: its menu label and the viewer's options before
; the name. The name goes to the command line as it is (%1 unquoted): the
; file name runs to the end of the command line, blanks included.
!macro Verb PROGID VERB LABEL OPTIONS
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\${VERB}" "" "${LABEL}"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\${VERB}\command" "" '"$INSTDIR\quillet.exe" ${OPTIONS}%1'
!macroend

; A program type: its name, icon, default verb and the two ways to open it.
!macro ProgramType PROGID DESCRIPTION DEFAULT
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "${DESCRIPTION}"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" '"$INSTDIR\quillet.exe",0'
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell" "" "${DEFAULT}"
  !insertmacro Verb "${PROGID}" "open" "&Open" ""
  !insertmacro Verb "${PROGID}" "openmixed" "Open in &mixed colours" "-m "
!macroend

!macro UnProgramType PROGID DESCRIPTION DEFAULT
  DeleteRegKey SHCTX "Software\Classes\${PROGID}"
!macroend

Section "Quillet"
  SetOutPath "$INSTDIR"
  !insertmacro ForEachFile InstallFile
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  !insertmacro ForEachShortcut InstallShortcut

  !insertmacro ForEachProgramType ProgramType
  WriteRegStr SHCTX "${APPLICATION_KEY}" "FriendlyAppName" "${APP}"
  WriteRegStr SHCTX "${THUMBNAIL_CLASS_KEY}" "" "${APP} thumbnails"
  WriteRegStr SHCTX "${THUMBNAIL_CLASS_KEY}\InprocServer32" "" "$INSTDIR\quillet-thumbnail.dll"
  WriteRegStr SHCTX "${THUMBNAIL_CLASS_KEY}\InprocServer32" "ThreadingModel" "Apartment"
  WriteRegStr SHCTX "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\quillet.exe" %1'
  !insertmacro ForEachExtension Extension

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "The Quillet developers"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\quillet.exe",0'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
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
  !insertmacro ForEachExtension UnExtension
  !insertmacro ForEachProgramType UnProgramType
  DeleteRegKey SHCTX "${APPLICATION_KEY}"
  DeleteRegKey SHCTX "${THUMBNAIL_CLASS_KEY}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  !insertmacro ForEachShortcut RemoveShortcut
  !insertmacro ForEachFile RemoveFile
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: another program's files keep the folder.
  RMDir "$INSTDIR"
  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
SectionEnd
