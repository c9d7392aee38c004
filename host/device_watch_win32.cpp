// The COM ports as Windows lists them: the values of
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (name: the driver's device, data: "COM3"),
// which the serial drivers add and remove as ports come and go. A change is
// told through RegNotifyChangeKeyValue on an event, waited for together with
// the wake-up event.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <set>

#include "host/device_watch.h"
#include "serial/port_identity.h"
#include "serial/win32_error_text.h"

namespace corvane {

namespace {

constexpr const char* kDeviceMap = "HARDWARE\\DEVICEMAP";
constexpr const char* kSerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

class SerialCommWatch final : public DeviceWatch {
 public:
  ~SerialCommWatch() override {
    Close(key_);
    Close(parent_);
    if (changed_ != nullptr) CloseHandle(changed_);
    if (wake_ != nullptr) CloseHandle(wake_);
  }

  std::string Start() {
    changed_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    wake_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (changed_ == nullptr || wake_ == nullptr) return Win32ErrorText(GetLastError());
    return Arm();
  }

  std::vector<Change> Wait(std::optional<std::chrono::milliseconds> within) override {
    const auto deadline =
        within ? std::optional(std::chrono::steady_clock::now() + *within) : std::nullopt;
    std::vector<Change> changes;
    for (;;) {
      if (rescan_) {
        rescan_ = false;
        Rescan(changes);
      }
      if (!changes.empty()) return changes;
      DWORD timeout = INFINITE;
      if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        timeout = static_cast<DWORD>(std::clamp<long long>(left.count(), 0, INT_MAX));
      }
      const HANDLE events[2] = {changed_, wake_};
      const DWORD woken = WaitForMultipleObjects(2, events, FALSE, timeout);
      if (woken == WAIT_OBJECT_0) {
        // Asked again before the values are read, so that a change made
        // while they are read is told too.
        Arm();
        rescan_ = true;
      } else {
        return changes;  // woken, timed out, or failed
      }
    }
  }

  void Wake() override { SetEvent(wake_); }

 private:
  static void Close(HKEY& key) {
    if (key != nullptr) RegCloseKey(key);
    key = nullptr;
  }

  // Asks to be told of the next change: of SERIALCOMM's values, or while the
  // key is missing (no port at all yet), of DEVICEMAP's subkeys.
  std::string Arm() {
    if (key_ == nullptr && RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialComm, 0,
                                         KEY_QUERY_VALUE | KEY_NOTIFY, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
    }
    if (key_ != nullptr) {
      const LONG r = RegNotifyChangeKeyValue(
          key_, FALSE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, changed_, TRUE);
      if (r == ERROR_SUCCESS) {
        Close(parent_);
        return "";
      }
      Close(key_);  // deleted meanwhile: wait for it to come back
    }
    if (parent_ == nullptr) {
      const LONG r = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceMap, 0, KEY_NOTIFY, &parent_);
      if (r != ERROR_SUCCESS) {
        parent_ = nullptr;
        return Win32ErrorText(static_cast<DWORD>(r));
      }
    }
    const LONG r = RegNotifyChangeKeyValue(parent_, FALSE, REG_NOTIFY_CHANGE_NAME, changed_, TRUE);
    if (r != ERROR_SUCCESS) return Win32ErrorText(static_cast<DWORD>(r));
    // Made between the first open and this watch: no change would tell it.
    HKEY probe = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_QUERY_VALUE, &probe) ==
        ERROR_SUCCESS) {
      RegCloseKey(probe);
      SetEvent(changed_);
    }
    return "";
  }

  // The ports listed now against those known.
  void Rescan(std::vector<Change>& changes) {
    std::set<std::string> now;
    for (DWORD index = 0; key_ != nullptr; ++index) {
      char name[256];
      DWORD nameSize = sizeof name;
      char data[256];
      DWORD dataSize = sizeof data - 1;
      DWORD type = 0;
      const LONG r = RegEnumValueA(key_, index, name, &nameSize, nullptr, &type,
                                   reinterpret_cast<BYTE*>(data), &dataSize);
      if (r == ERROR_NO_MORE_ITEMS) break;
      if (r == ERROR_KEY_DELETED) {
        Close(key_);
        now.clear();
        Arm();
        break;
      }
      if (r != ERROR_SUCCESS || type != REG_SZ) continue;
      data[dataSize] = '\0';
      if (data[0] != '\0') now.insert(data);
    }
    for (const std::string& port : present_) {
      if (now.count(port) == 0) changes.push_back({false, port, IdentifyPort(port).device, {}});
    }
    for (const std::string& port : now) {
      if (present_.count(port) == 0) changes.push_back({true, port, IdentifyPort(port).device, {}});
    }
    present_ = std::move(now);
  }

  HANDLE changed_ = nullptr;
  HANDLE wake_ = nullptr;
  HKEY key_ = nullptr;     // SERIALCOMM, while it exists
  HKEY parent_ = nullptr;  // DEVICEMAP, while SERIALCOMM does not
  std::set<std::string> present_;
  bool rescan_ = true;
};

}  // namespace

// The devices of Windows have no folder to watch.
DeviceWatchStart WatchFolder(const std::string&) {
  return {nullptr, "watching a folder for devices needs Linux (inotify)"};
}

DeviceWatchStart WatchSystemPorts() {
  auto watch = std::make_unique<SerialCommWatch>();
  if (std::string error = watch->Start(); !error.empty()) return {nullptr, std::move(error)};
  return {std::move(watch), {}};
}

std::string SystemPortsWatched() { return "the COM ports (HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM)"; }

std::optional<std::string> SystemPortsFolder() { return std::nullopt; }

}  // namespace corvane
