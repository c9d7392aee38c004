# The Debian packages, made by scripts/corvane-package from a build configured
# with CORVANE_PACKAGE=ON (which adds the man pages, the PNG icon and the Debian
# documents to the install rules), one package per install component:
#   corvane-flash_<version>_<arch>.deb  corvane-flash and corvane-target, no Qt
#   corvane_<version>_<arch>.deb        the window, depending on corvane-flash
# A cross-build (no window) makes corvane-flash for its system alone.
if(NOT CORVANE_PACKAGE OR WIN32)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${CORVANE_PACKAGE_COMPONENTS})
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane Utility developers")
set(CPACK_PACKAGE_CONTACT "${CORVANE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CORVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CORVANE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Directories 0755 whatever the umask of the machine that builds the package.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Each description's first line is the package's summary.
set(corvane_about
  "Corvane Utility works the bootloader resident on a PIC microcontroller over a
serial line: it captures the target into its loader mode, erases its program
memory, its data EEPROM or both, resets it, and programs it with an enciphered
firmware image (a .cry file) sent in numbered, checksummed and acknowledged
records with retransmission. It shows everything the target answers, raw and
decoded.")

set(CPACK_DEBIAN_FLASH_PACKAGE_NAME corvane-flash)
set(CPACK_DEBIAN_FLASH_PACKAGE_SOURCE corvane)
set(CPACK_DEBIAN_FLASH_DESCRIPTION
  "program a PIC microcontroller through its serial bootloader (command line)
${corvane_about}
.
This package holds the command-line flasher corvane-flash, for scripts,
production lines and headless flashing stations, and corvane-target, a
simulated target on a pseudo-terminal to try it without a board. It needs
neither Qt nor a display; the window program is in the package corvane.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME corvane)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
  "program a PIC microcontroller through its serial bootloader (window)
${corvane_about}
.
This package holds the window program corvane. The command-line flasher
corvane-flash and the simulated target corvane-target come with it, in the
package corvane-flash.")
# The same release of the command-line programs as of the window.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "corvane-flash (= ${PROJECT_VERSION})")
# The window's own fonts; without them it falls back to the nearest installed ones.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "fonts-wine, fonts-urw-base35, fonts-liberation")

# A cross-build's package is for the target system's Debian architecture.
# dpkg-shlibdeps cannot name its dependencies by itself: the libraries it links
# are Debian's cross packages (libc6-arm64-cross, ...), so the dependencies are
# reckoned when cpack runs, from the built programs, and given the names of the
# target system's packages (cmake/corvane-cross-depends.cmake).
if(CMAKE_CROSSCOMPILING)
  if(NOT CORVANE_CROSS_TRIPLET OR NOT CORVANE_CROSS_ROOT)
    message(FATAL_ERROR "CORVANE_PACKAGE in a cross-build needs a toolchain file that sets "
      "CORVANE_CROSS_TRIPLET and CORVANE_CROSS_ROOT (cmake/aarch64-linux-gnu.cmake)")
  endif()
  find_program(CORVANE_DPKG_ARCHITECTURE dpkg-architecture REQUIRED)
  execute_process(COMMAND ${CORVANE_DPKG_ARCHITECTURE} -t${CORVANE_CROSS_TRIPLET} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CORVANE_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
    COMMAND_ERROR_IS_FATAL ANY)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CORVANE_DEB_ARCH})
  set(CPACK_DEBIAN_FLASH_PACKAGE_SHLIBDEPS OFF)
  set(depends_config ${PROJECT_BINARY_DIR}/corvane-cpack-depends.cmake)
  file(GENERATE OUTPUT ${depends_config} CONTENT
"# Written by cmake/corvane-cpack.cmake: cpack reads it before it makes the packages.
set(CORVANE_DEPENDS_PROGRAMS \"$<TARGET_FILE:corvane-flash>;$<TARGET_FILE:corvane-target>\")
set(CORVANE_DEPENDS_LIBRARIES \"${CORVANE_CROSS_ROOT}/lib\")
set(CORVANE_DEPENDS_ARCH \"${CORVANE_DEB_ARCH}\")
set(CORVANE_DEPENDS_WORK \"${PROJECT_BINARY_DIR}/corvane-cross-depends\")
set(CORVANE_DEPENDS_COMPONENT FLASH)
include(\"${PROJECT_SOURCE_DIR}/cmake/corvane-cross-depends.cmake\")
")
  set(CPACK_PROJECT_CONFIG_FILE ${depends_config})
endif()
include(CPack)
