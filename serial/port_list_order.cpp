// The order of a port listing, the same on every system.
#include "port_list_order.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace corvane {

namespace {

// "ttyUSB2" before "ttyUSB10", "COM9" before "COM17".
bool NaturalLess(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    // Runs of digits are compared as text, never converted to an integer, so a run of any length
    // cannot overflow.
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && digit(a[ie])) ++ie;
      while (je < b.size() && digit(b[je])) ++je;
      std::string_view na = a.substr(i, ie - i), nb = b.substr(j, je - j);
      while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
      while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
      // With leading zeros gone, the run with more digits is the larger number: for "COM9" and
      // "COM17", 1 digit against 2 puts COM9 first. Runs of equal length order correctly as plain
      // text.
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  // At least one name is used up here. The one with nothing left goes first, so "ttyS" comes
  // before "ttyS1".
  return a.size() - i < b.size() - j;
}

}  // namespace

void SortPortList(std::vector<SerialPortInfo>& ports) {
  std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
    return NaturalLess(a.name, b.name);
  });
  // std::unique drops only neighbours, so the sort has to come first.
  ports.erase(std::unique(ports.begin(), ports.end(),
                          [](const SerialPortInfo& a, const SerialPortInfo& b) {
                            return a.name == b.name;
                          }),
              ports.end());
}

}  // namespace corvane
