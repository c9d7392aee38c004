#include "cli/json_report.h"

#include <cstdio>

namespace corvane::flash {

// Every byte outside printable ASCII is escaped: a target's characters need
// not be valid UTF-8, and the object must parse whatever it sent.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

namespace {
std::string OrNull(const std::optional<std::string>& text) {
  return text ? JsonString(*text) : "null";
}
}  // namespace

std::string ReportJson(const Report& r) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.6f", r.seconds);
  return std::string("{\"outcome\": ") + JsonString(OutcomeName(r.outcome)) +
         ", \"target_id\": " + OrNull(r.targetId) + ", \"status\": " + OrNull(r.status) +
         ", \"blocks\": " + std::to_string(r.blocks) + ", \"bytes\": " + std::to_string(r.bytes) +
         ", \"seconds\": " + seconds + "}";
}

std::string PortsJson(const std::vector<std::string>& ports) {
  std::string out = "{\"outcome\": \"complete\", \"ports\": [";
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (i > 0) out += ", ";
    out += JsonString(ports[i]);
  }
  return out + "]}";
}

}  // namespace corvane::flash
