#pragma once

namespace corvane {

// The text for one of the layer's own error codes (SerialError), or nullptr
// for a system code, whose text comes from the system.
const char* OwnErrorText(int code);

}  // namespace corvane
