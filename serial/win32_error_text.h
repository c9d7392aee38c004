#pragma once

#include <string>

namespace corvane {

// Windows' words for a system error code, without the trailing period and
// line end FormatMessage gives; "Error N" when it has none.
std::string Win32ErrorText(unsigned long code);

}  // namespace corvane
