#pragma once

#ifndef CORVANE_MAY_USE_HOST
#error "host/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstdio>
#include <optional>
#include <string>

namespace corvane {

// The stream goes to a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);
// The two streams write to the same file: one terminal, one pipe, one file
// (compared by what they are open on, not by their numbers: 2>&1 and two
// opens of one terminal alike). False when it cannot be told.
bool SameFile(std::FILE* a, std::FILE* b);
// Opens a file for appending, not inherited by child processes.
std::FILE* OpenForAppend(const std::string& path);
// Lets text written to the terminal move the cursor (ECMA-48 sequences; a
// Windows console has to be told so). False when it cannot.
bool EnableCursorMovement(std::FILE* stream);
// How many columns the terminal shows, when it says so.
std::optional<int> TerminalColumns(std::FILE* stream);

}  // namespace corvane
