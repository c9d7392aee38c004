#pragma once

#include <cstdio>
#include <string>

namespace corvane {

// The stream goes to a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);
// Opens a file for appending, not inherited by child processes.
std::FILE* OpenForAppend(const std::string& path);

}  // namespace corvane
