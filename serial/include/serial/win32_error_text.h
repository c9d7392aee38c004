// Windows' words for a system error code, as the messages quote them.
#pragma once

#ifndef CORVANE_MAY_USE_SERIAL
#error "serial/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <string>

namespace corvane {

// Windows' words for a system error code, without the trailing period and
// line end FormatMessage gives; "Error N" when it has none.
std::string Win32ErrorText(unsigned long code);

}  // namespace corvane
