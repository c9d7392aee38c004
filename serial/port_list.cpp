#include "serial/port_list.h"

namespace corvane {

std::vector<std::string> ListSerialPorts() { return {}; }

}  // namespace corvane
