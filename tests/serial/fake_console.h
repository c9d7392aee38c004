#pragma once

// A /sys of a test's own in which a tty is the kernel's console.

#include <filesystem>
#include <fstream>
#include <string>

namespace corvane::testing {

// sys/class/tty/console/active names the tty, and its `dev` gives number
// ("4:64"), as the kernel writes them.
inline void MakeConsole(const std::filesystem::path& sys, const std::string& tty,
                        const std::string& number) {
  const auto classTty = sys / "class" / "tty";
  std::filesystem::create_directories(classTty / "console");
  std::filesystem::create_directories(classTty / tty);
  std::ofstream(classTty / "console" / "active") << "tty0 " << tty << "\n";
  std::ofstream(classTty / tty / "dev") << number << "\n";
}

}  // namespace corvane::testing
