#pragma once

// The arm64 build's tests run under qemu-user (cmake/aarch64-linux-gnu.cmake),
// which puts CORVANE_EMULATOR=qemu-user into the environment of every program
// it runs. Some system calls it does not pass on to the kernel, or passes on
// wrongly: a test that meets one says which, and is skipped there only.

#include <cstdlib>
#include <string_view>

namespace corvane::testing {

inline bool RunningUnderQemuUser() {
  const char* emulator = std::getenv("CORVANE_EMULATOR");
  return emulator != nullptr && std::string_view(emulator) == "qemu-user";
}

}  // namespace corvane::testing
