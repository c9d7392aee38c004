#include <io.h>

#include "host/terminal.h"

namespace corvane {

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

std::FILE* OpenForAppend(const std::string& path) { return std::fopen(path.c_str(), "aN"); }

}  // namespace corvane
