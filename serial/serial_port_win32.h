// The Win32 backend's state, shared by its two files: serial_port_win32.cpp
// (open, settings, close, write) and serial_port_win32_reader.cpp (the waits
// of the one reader). Private to serial/.
#pragma once

#ifndef CORVANE_MAY_USE_SERIAL
#error "serial/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

#include "serial/line_buffer.h"
#include "serial/serial_errors.h"
#include "serial/serial_port.h"

namespace corvane {

struct SerialPort::Impl {
  explicit Impl(std::string folder)
      : deviceFolder(std::move(folder)),
        closeEvent(NewEvent()),
        wakeEvent(NewEvent()),
        readEvent(NewEvent()),
        writeEvent(NewEvent()) {}
  static HANDLE NewEvent() { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  ~Impl() {
    for (HANDLE e : {closeEvent, wakeEvent, readEvent, writeEvent}) {
      if (e != nullptr) CloseHandle(e);
    }
  }

  void SetError(int code) { errors.Set(code); }
  int Error() const { return errors.Get(); }

  // Marks an operation that uses the handle, so that CloseSocket waits for it
  // to let go before the handle is closed (and its value reused).
  HANDLE Enter() {
    std::lock_guard lock(m);
    if (handle == INVALID_HANDLE_VALUE || closing) return INVALID_HANDLE_VALUE;
    ++users;
    return handle;
  }
  void Leave() {
    std::lock_guard lock(m);
    --users;
    changed.notify_all();
  }

  // Waits for the pending overlapped operation on the reader's event, the
  // close event and the wake event. Returns 0 when the operation finished
  // (bytes in *done), else the error that ended the wait; the operation is
  // then cancelled, and bytes it had already read are kept in *done.
  int AwaitReader(HANDLE h, OVERLAPPED& ov, DWORD timeoutMs, DWORD* done) {
    HANDLE events[] = {readEvent, closeEvent, wakeEvent};
    const DWORD w = WaitForMultipleObjects(3, events, FALSE, timeoutMs);
    if (w == WAIT_OBJECT_0) {
      if (GetOverlappedResult(h, &ov, done, FALSE)) return 0;
      return static_cast<int>(GetLastError());
    }
    const int waitError = w == WAIT_FAILED ? static_cast<int>(GetLastError()) : kSerialOk;
    CancelIoEx(h, &ov);
    if (!GetOverlappedResult(h, &ov, done, TRUE)) *done = 0;
    if (w == WAIT_OBJECT_0 + 1) return kErrClosedWhileWaiting;
    if (w == WAIT_OBJECT_0 + 2) {
      ConsumeWake();
      return kErrWokenUp;
    }
    if (w == WAIT_TIMEOUT) return kErrTimedOut;
    return waitError;
  }

  void ConsumeWake() {
    std::lock_guard lock(m);
    wakePending = false;
    ResetEvent(wakeEvent);
  }

  // A read that fails for any other reason than our own cancelling means the
  // device has hung up or been removed. Later reads fail at once with the same
  // code, and WaitForOpen blocks, so the reader does not spin on it.
  void MarkGone(int code) {
    std::lock_guard lock(m);
    gone = true;
    goneError = code;
    changed.notify_all();
  }

  // Whether the reader has been asked to give up its wait, without waiting.
  int StopRequest() {
    HANDLE stop[] = {closeEvent, wakeEvent};
    const DWORD w = WaitForMultipleObjects(2, stop, FALSE, 0);
    if (w == WAIT_OBJECT_0) return kErrClosedWhileWaiting;
    if (w == WAIT_OBJECT_0 + 1) {
      ConsumeWake();
      return kErrWokenUp;
    }
    return kSerialOk;
  }

  const std::string deviceFolder;
  std::chrono::milliseconds writeTimeout = kWriteTimeout;

  ThreadErrors errors;

  std::mutex m;
  std::condition_variable changed;  // open state, users, wake requests
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool closing = false;
  bool gone = false;         // the device failed a read: hung up or removed
  bool vanishTaken = false;  // TakeVanish() has reported this opening's
  int goneError = kSerialOk;
  bool wakePending = false;
  int users = 0;

  // Manual-reset events: closeEvent is set while CloseSocket waits for the
  // reader, wakeEvent from WakeReader until the reader has seen it.
  HANDLE closeEvent;
  HANDLE wakeEvent;
  HANDLE readEvent;   // the reader's overlapped operations
  HANDLE writeEvent;  // the writer's

  LineBuffer lines;  // touched by the reader, and by CloseSocket once it is out
};

}  // namespace corvane
