// The Baud Rate selector's rule: any text that is not a number gives 9600.
#include "window/selector_speed.h"

#include "cmdline/value_readers.h"

namespace corvane {

int SelectorSpeed(std::string_view text) {
  return cmdline::ParseSpeed(text).value_or(kDefaultSpeed);
}

}  // namespace corvane
