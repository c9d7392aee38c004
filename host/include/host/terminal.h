// The terminal a program writes to: whether there is one, its width, its
// cursor, and the console a Windows window program borrows.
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
// Opens a file for appending, not inherited by child processes.
std::FILE* OpenForAppend(const std::string& path);
// Lets text written to the terminal move the cursor (ECMA-48 sequences; a
// Windows console has to be told so). False when it cannot.
bool EnableCursorMovement(std::FILE* stream);
// How many columns the terminal shows, when it says so.
std::optional<int> TerminalColumns(std::FILE* stream);
// Where text for the terminal the program was started from goes: the stream
// itself, or, for a Windows window program, which has no console of its own,
// the stream reopened on its parent's console. Null when there is none to
// borrow.
std::FILE* ConsoleStream(std::FILE* stream);

}  // namespace corvane
