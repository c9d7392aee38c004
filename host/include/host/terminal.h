// The streams a program writes to: terminals (their width, their cursor, the
// console a Windows window program borrows), pipes and files, written whole.
#pragma once

#ifndef CORVANE_MAY_USE_HOST
#error "host/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The stream goes to a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

struct OpenedForAppend {
  std::FILE* file = nullptr;  // null when it could not be opened
  std::string reason;         // then why, in the system's words
};
// Opens a file for appending, not inherited by child processes. A FIFO that
// no program reads is refused at once rather than waited for.
OpenedForAppend OpenForAppend(const std::string& path);

// Writes the whole text to the stream and flushes it, after whatever the
// stream held: 0, or the system's error number. A descriptor that another
// program left non-blocking is waited for, as a blocking one would be.
int WriteWhole(std::FILE* stream, std::string_view text);
// A write to a pipe whose reader has gone fails (EPIPE) instead of ending
// the process.
void IgnoreBrokenPipe();

// The two streams write to the same file: one terminal, one pipe, one file
// (compared by what they are open on, not by their numbers: 2>&1 and two
// opens of one terminal alike). False when it cannot be told.
bool SameFile(std::FILE* a, std::FILE* b);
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
