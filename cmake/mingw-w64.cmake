# Cross-build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64).
# The Qt-free layers (protocol/, control/, serial/) and their tests:
#   cmake -S . -B build/mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# scripts/corvane-wine-test does this and runs the tests under Wine. With Qt
# for Windows (scripts/corvane-windows-qt builds it and prints its prefix) the
# window and the programs too:
#   ... -DCORVANE_QT_PREFIX="$(scripts/corvane-windows-qt)"
# scripts/corvane-windows does that, deploys and makes the installer.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CORVANE_MINGW_TRIPLET x86_64-w64-mingw32)
# The "-posix" flavour: std::thread and std::mutex need the winpthreads model.
find_program(CMAKE_CXX_COMPILER NAMES ${CORVANE_MINGW_TRIPLET}-g++-posix REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${CORVANE_MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${CORVANE_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CORVANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Executables are self-contained (cmake/windows.cmake links them statically),
# except those that load Qt's DLLs: they share its C++ runtime DLLs.

# The window needs Qt for Windows.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVANE_QT_PREFIX)
if(CORVANE_QT_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${CORVANE_QT_PREFIX})
  # moc, rcc and uic are the host's (qt6-base-dev-tools, the same release).
  set(QT_HOST_PATH /usr CACHE PATH "Host Qt for the build tools")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Host Qt's CMake files")
  set(CORVANE_WINDOW ON CACHE BOOL "Build the Qt window and the program")
else()
  set(CORVANE_WINDOW OFF CACHE BOOL "Build the Qt window and the program")
endif()

# Tests are listed when ctest runs, not at build time, and run through Wine.
find_program(CORVANE_WINE NAMES wine64 wine)
if(CORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVANE_WINE})
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
