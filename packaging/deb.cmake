# The Debian package: `cmake --build build --target package` writes
# build/quillet_<version>-<release>_amd64.deb. Its version is the project's;
# its dependencies are worked out from the programs' libraries (dpkg-shlibdeps).
set(QUILLET_DEB_RELEASE 1)
set(QUILLET_MAINTAINER "The Quillet developers <quillet@example.org>")
# The project's pages: the package's Homepage field and the AppStream links.
set(QUILLET_HOMEPAGE https://github.com/quillet/quillet)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillet)
set(CPACK_PACKAGE_VENDOR "The Quillet developers")
set(CPACK_PACKAGE_CONTACT "${QUILLET_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for Commodore 64 multicolour FLI pictures")
# The long description, in lines that fit a terminal of 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Quillet shows Commodore 64 multicolour FLI pictures exactly, in a window at a"
  "whole-number scale: pictures of one frame loaded at $3C00 or $3B00, and"
  "interlaced pictures of two frames loaded at $3FF0, side by side or in mixed"
  "colours. F10 saves the screen as a BMP file next to the picture."
  "."
  "The package registers the pictures' file types, so that file managers open"
  "them with Quillet and show thumbnails of them, and holds quillet.exe, the"
  "same viewer for MS-DOS with VGA.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUILLET_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUILLET_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Folders get 0755 whatever the umask of the build or of cpack: the ones
# CPack makes itself (./usr/ and the like) and those the install rules make
# are asked for with that mode, and the staged tree is set to it before it is
# packed, since the umask takes bits off every folder made.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/folder-modes.cmake)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
