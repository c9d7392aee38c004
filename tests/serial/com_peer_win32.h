#pragma once

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "test_wait.h"

namespace corvane::testing {

// The pair of COM ports a test run provides, wired to each other (a null-modem
// pair, or under Wine two pseudo-terminals joined by scripts/corvane-wine-test):
// CORVANE_TEST_PORT is opened by the SerialPort under test, CORVANE_TEST_PEER
// by the test itself, playing the target.
struct ComPair {
  std::string port;
  std::string peer;
};

inline std::optional<ComPair> TestComPair() {
  const char* port = std::getenv("CORVANE_TEST_PORT");
  const char* peer = std::getenv("CORVANE_TEST_PEER");
  if (port == nullptr || peer == nullptr || *port == '\0' || *peer == '\0') return std::nullopt;
  return ComPair{port, peer};
}

// Some limits below are Wine's, not the program's: the tests that meet them
// say so and are skipped there only.
inline bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The target's end of the line, on plain Win32 calls so that it shares no
// code with the SerialPort under test.
class ComPeer {
 public:
  // path is a device path such as \\.\COM6.
  explicit ComPeer(const std::string& path) {
    handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) return;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(handle_, &dcb);
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    ok_ = SetCommState(handle_, &dcb) != 0;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    ok_ = ok_ && SetCommTimeouts(handle_, &timeouts) != 0;
    PurgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~ComPeer() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (event_ != nullptr) CloseHandle(event_);
  }
  ComPeer(const ComPeer&) = delete;
  ComPeer& operator=(const ComPeer&) = delete;

  bool Ok() const { return handle_ != INVALID_HANDLE_VALUE && ok_; }
  HANDLE Handle() const { return handle_; }

  // Writes all of text; false if that did not finish in time.
  bool Write(std::string_view text) {
    OVERLAPPED ov{};
    ov.hEvent = event_;
    DWORD done = 0;
    if (!WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), nullptr, &ov) &&
        GetLastError() != ERROR_IO_PENDING) {
      return false;
    }
    if (!Finish(ov, done)) return false;
    return done == text.size();
  }

  // Reads what the port sent until count bytes have come or the deadline.
  std::string Read(std::size_t count) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      char buf[4096];
      OVERLAPPED ov{};
      ov.hEvent = event_;
      DWORD n = 0;
      if (!ReadFile(handle_, buf, sizeof buf, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
        break;
      }
      if (!Finish(ov, n)) break;
      if (n == 0) {
        // Nothing there yet (Windows returns at once; Wine waits for data).
        Sleep(10);
        continue;
      }
      got.append(buf, n);
    }
    return got;
  }

  // At most count bytes of what has come, in one read; empty when nothing
  // came (after a short pause, as Read makes).
  std::string ReadAvailable(std::size_t count) {
    char buf[4096];
    OVERLAPPED ov{};
    ov.hEvent = event_;
    DWORD n = 0;
    const DWORD size = static_cast<DWORD>(count < sizeof buf ? count : sizeof buf);
    if (!ReadFile(handle_, buf, size, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
      return {};
    }
    if (!Finish(ov, n)) return {};
    if (n == 0) Sleep(10);
    return std::string(buf, n);
  }

  // Reads until what came ends with tail; false at the deadline.
  bool ReadUntil(std::string_view tail) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < end) {
      got += Read(1);
      if (got.size() > (1u << 16)) got.erase(0, got.size() - tail.size());
      if (got.size() >= tail.size() &&
          got.compare(got.size() - tail.size(), tail.size(), tail) == 0) {
        return true;
      }
    }
    return false;
  }

  // Whether the port's DTR (our DSR) is on; nothing when the line cannot tell
  // (a pseudo-terminal under Wine has no modem lines).
  std::optional<bool> DsrOn() const {
    DWORD status = 0;
    if (!GetCommModemStatus(handle_, &status)) return std::nullopt;
    return (status & MS_DSR_ON) != 0;
  }

 private:
  // Waits for the overlapped operation, cancelling it at the deadline.
  bool Finish(OVERLAPPED& ov, DWORD& done) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline).count();
    if (WaitForSingleObject(event_, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) {
      CancelIoEx(handle_, &ov);
    }
    return GetOverlappedResult(handle_, &ov, &done, TRUE) != 0;
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  HANDLE event_ = nullptr;
  bool ok_ = false;
};

}  // namespace corvane::testing
