// corvane-flash's JSON: each object on one line, in the form scripts read.
#include "cli/json_report.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace corvane::flash {
namespace {

using Json = nlohmann::ordered_json;  // the keys in the order they were added

// A string or a whole number as nlohmann writes it: a string is escaped to
// ASCII (\uXXXX for every other character), and text that is not valid UTF-8
// gets U+FFFD in place of the bad bytes rather than an exception. DEL, which
// nlohmann leaves as it is, is escaped too: the object stays printable.
std::string Scalar(const Json& value) {
  std::string text = value.dump(-1, ' ', true, Json::error_handler_t::replace);
  for (std::size_t at = 0; (at = text.find('\x7f', at)) != std::string::npos;) {
    text.replace(at, 1, "\\u007f");
  }
  return text;
}

// The whole value on one line in the form scripts and docs/corvane-flash.md show: ", "
// and ": " between the items, a fraction with six decimals. nlohmann's own
// dump() separates with "," and ":" and writes the shortest decimals.
std::string Write(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      std::string out = "{";
      for (auto item = value.begin(); item != value.end(); ++item) {
        if (item != value.begin()) out += ", ";
        out += Scalar(item.key()) + ": " + Write(item.value());
      }
      return out + "}";
    }
    case Json::value_t::array: {
      std::string out = "[";
      for (auto item = value.begin(); item != value.end(); ++item) {
        if (item != value.begin()) out += ", ";
        out += Write(*item);
      }
      return out + "]";
    }
    case Json::value_t::number_float: {
      const double number = value.get<double>();
      if (!std::isfinite(number)) return "null";
      char text[32];
      std::snprintf(text, sizeof text, "%.6f", number);
      return text;
    }
    default:
      return Scalar(value);
  }
}

Json OrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

bool IsUtf8(const std::string& text) {
  try {
    (void)Json(text).dump();
    return true;
  } catch (const Json::type_error&) {
    return false;
  }
}

std::string HexBytes(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xF];
  }
  return hex;
}

void AddPort(Json& object, const std::string& port) {
  object["port"] = port;
  if (!IsUtf8(port)) object["port_bytes"] = HexBytes(port);
}

// The report's fields, after whatever the object already holds.
void AddReport(Json& object, const Report& r) {
  object["outcome"] = OutcomeName(r.outcome);
  if (r.outcome != Outcome::Complete) object["reason"] = OrNull(r.reason);
  object["target_id"] = OrNull(r.targetId);
  object["status"] = OrNull(r.status);
  object["blocks"] = r.blocks;
  object["bytes"] = r.bytes;
  object["seconds"] = r.seconds;
}

}  // namespace

std::string JsonString(const std::string& text) { return Scalar(Json(text)); }

Outcome FirstFailure(const std::vector<BoardReport>& boards) {
  for (const BoardReport& board : boards) {
    if (board.report.outcome != Outcome::Complete) return board.report.outcome;
  }
  return Outcome::Complete;
}

std::string ReportJson(const Report& r) {
  Json report;
  AddReport(report, r);
  return Write(report);
}

std::string BoardsJson(const std::vector<BoardReport>& boards, std::optional<Outcome> outcome) {
  Json object;
  object["outcome"] = OutcomeName(outcome ? *outcome : FirstFailure(boards));
  Json list = Json::array();
  for (const BoardReport& board : boards) {
    Json item;
    AddPort(item, board.port);
    AddReport(item, board.report);
    list.push_back(item);
  }
  object["boards"] = list;
  return Write(object);
}

std::string StationRecordJson(const std::string& time, const BoardReport& board,
                              const std::string& imageSha256) {
  Json record;
  record["time"] = time;
  AddPort(record, board.port);
  AddReport(record, board.report);
  record["image_sha256"] = imageSha256;
  return Write(record);
}

std::string PortsJson(const std::vector<SerialPortInfo>& ports) {
  const auto orNull = [](const std::string& text) { return text.empty() ? Json() : Json(text); };
  Json list;
  list["outcome"] = OutcomeName(Outcome::Complete);
  list["ports"] = SerialPortNames(ports);
  Json details = Json::array();
  for (const SerialPortInfo& port : ports) {
    Json item;
    item["name"] = port.name;
    item["device"] = port.device;
    item["com"] = port.com ? Json("COM " + std::to_string(*port.com)) : Json();
    item["kind"] = port.Usb() ? Json("usb") : port.builtIn ? Json("built-in") : Json();
    item["vendor_id"] = orNull(port.usbVendorId);
    item["product_id"] = orNull(port.usbProductId);
    item["serial_number"] = orNull(port.serialNumber);
    item["manufacturer"] = orNull(port.manufacturer);
    item["product"] = orNull(port.product);
    item["description"] = PortDescription(port);
    details.push_back(item);
  }
  list["details"] = details;
  return Write(list);
}

}  // namespace corvane::flash
