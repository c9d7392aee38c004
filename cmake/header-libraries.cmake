# The header-only libraries from Debian: CLI11 reads the three programs'
# command lines (cmdline/), nlohmann-json writes corvane-flash's --json.
# Each layer links corvane_cli11 or corvane_json, never the packages' own
# targets, so that both builds below give the same names.
add_library(corvane_cli11 INTERFACE)
add_library(corvane_json INTERFACE)

if(NOT CMAKE_CROSSCOMPILING)
  find_package(CLI11 2.1 CONFIG REQUIRED)
  find_package(nlohmann_json 3.11 CONFIG REQUIRED)
  target_link_libraries(corvane_cli11 INTERFACE CLI11::CLI11)
  target_link_libraries(corvane_json INTERFACE nlohmann_json::nlohmann_json)
else()
  # The cross-build uses the build machine's headers (they are the same for any
  # system), but never the build machine's include folder itself: that folder
  # holds the host's C library and every other -dev package, and the Windows
  # compiler must not find any of them by accident. So the two libraries' own
  # folders are found there at configure time and linked, alone, into one folder
  # of the build tree, which is what the cross-build adds (as a system folder:
  # their headers are not ours to keep free of warnings).
  find_path(CORVANE_HOST_CLI11_INCLUDE CLI/CLI.hpp NO_CMAKE_FIND_ROOT_PATH
    DOC "The build machine's include folder that holds CLI/ (Debian: libcli11-dev)")
  find_path(CORVANE_HOST_JSON_INCLUDE nlohmann/json.hpp NO_CMAKE_FIND_ROOT_PATH
    DOC "The build machine's include folder that holds nlohmann/ (Debian: nlohmann-json3-dev)")
  if(NOT CORVANE_HOST_CLI11_INCLUDE OR NOT CORVANE_HOST_JSON_INCLUDE)
    message(FATAL_ERROR "CLI11 or nlohmann-json headers not found on the build machine: "
      "install libcli11-dev and nlohmann-json3-dev")
  endif()
  set(corvane_header_links ${CMAKE_BINARY_DIR}/host-header-libraries)
  file(MAKE_DIRECTORY ${corvane_header_links})
  file(CREATE_LINK ${CORVANE_HOST_CLI11_INCLUDE}/CLI ${corvane_header_links}/CLI SYMBOLIC)
  file(CREATE_LINK ${CORVANE_HOST_JSON_INCLUDE}/nlohmann ${corvane_header_links}/nlohmann SYMBOLIC)
  target_include_directories(corvane_cli11 SYSTEM INTERFACE ${corvane_header_links})
  target_include_directories(corvane_json SYSTEM INTERFACE ${corvane_header_links})
endif()
