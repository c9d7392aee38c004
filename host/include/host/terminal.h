#pragma once

#ifndef CORVANE_MAY_USE_HOST
#error "host/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstdio>
#include <string>

namespace corvane {

// The stream goes to a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);
// Opens a file for appending, not inherited by child processes.
std::FILE* OpenForAppend(const std::string& path);

}  // namespace corvane
