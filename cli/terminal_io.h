#pragma once

#include <cstdio>
#include <ctime>
#include <string>

namespace corvane::flash {

// The few things a terminal program needs that POSIX and Windows spell
// differently.

// The stream goes to a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);
// Local time, broken down.
std::tm LocalTime(std::time_t when);
// Opens a file for appending, not inherited by child processes.
std::FILE* OpenForAppend(const std::string& path);
// The port's error for a RecvString that waited its time without a line.
bool IsReceiveTimeout(int error);

}  // namespace corvane::flash
