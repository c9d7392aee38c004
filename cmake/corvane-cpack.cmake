# The Debian package corvane_<version>_amd64.deb, made by scripts/corvane-package
# from a build configured with CORVANE_PACKAGE=ON (which adds the man pages, the
# PNG icon and the Debian documents to the install rules).
if(NOT CORVANE_PACKAGE OR WIN32)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane Utility developers")
set(CPACK_PACKAGE_CONTACT "${CORVANE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "program a PIC microcontroller through its serial bootloader")
# CPack puts the summary above this as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Corvane Utility works the bootloader resident on a PIC microcontroller over a
serial line: it captures the target into its loader mode, erases its program
memory, its data EEPROM or both, resets it, and programs it with an enciphered
firmware image (a .cry file) sent in numbered, checksummed and acknowledged
records with retransmission. It shows everything the target answers, raw and
decoded.
.
The package holds the window program corvane, the command-line flasher
corvane-flash for scripts and production lines, and corvane-target, a
simulated target on a pseudo-terminal to try both without a board.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CORVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CORVANE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's own fonts; without them it falls back to the nearest installed ones.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, fonts-urw-base35, fonts-liberation")
# Directories 0755 whatever the umask of the machine that builds the package.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
