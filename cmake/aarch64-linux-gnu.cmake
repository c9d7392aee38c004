# Cross-build for 64-bit ARM Linux (a Raspberry Pi as a flashing station) with
# Debian's cross toolchain (g++-aarch64-linux-gnu, libc6-dev-arm64-cross). The
# Qt-free programs corvane-flash and corvane-target, their layers and tests:
#   cmake -S . -B build/arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# scripts/corvane-arm64-test does this and runs the tests under qemu-user;
# scripts/corvane-package makes the arm64 corvane-flash package from such a build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CORVANE_CROSS_TRIPLET aarch64-linux-gnu)
find_program(CMAKE_CXX_COMPILER NAMES ${CORVANE_CROSS_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${CORVANE_CROSS_TRIPLET}-gcc REQUIRED)

# Debian's cross libraries (libc, libutil for openpty, libstdc++) live here;
# the build machine's own folders are never searched for libraries or headers.
set(CORVANE_CROSS_ROOT /usr/${CORVANE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${CORVANE_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No Qt for the target system: the window stays out.
set(CORVANE_WINDOW OFF CACHE BOOL "Build the Qt window and the program")

# Tests run under qemu-user, called by name (binfmt is not relied on), with the
# cross libraries as the guest's root for its dynamic loader; the variable tells
# the tests that meet a limit of the emulator where they are (tests/support/
# emulator.h). Tests that start a program of the build start it the same way
# (tests/support/CMakeLists.txt).
find_program(CORVANE_QEMU_AARCH64 qemu-aarch64)
if(CORVANE_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVANE_QEMU_AARCH64} -L ${CORVANE_CROSS_ROOT}
    -E CORVANE_EMULATOR=qemu-user)
endif()
# Tests are listed when ctest runs, not at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
