// What came over the wire as text to show: each byte the character of its code.
#pragma once

#ifndef CORVANE_MAY_USE_PROTOCOL
#error "protocol/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <string>
#include <string_view>

namespace corvane {

// Received bytes as text to show: each byte is the character with the same
// code (Latin-1), UTF-8 encoded, so that what the logs show is what came over
// the wire, whatever the target sent. Nothing is dropped or replaced.
std::string ReceivedText(std::string_view bytes);

}  // namespace corvane
