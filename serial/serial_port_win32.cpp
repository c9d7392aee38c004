// SerialPort on Windows: overlapped I/O on a COM device, so that a waiting read
// can be woken by CloseSocket or WakeReader from the other thread.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "serial/line_buffer.h"
#include "serial/port_name.h"
#include "serial/serial_errors.h"
#include "serial/serial_port.h"
#include "serial/win32_error_text.h"

namespace corvane {
namespace {

constexpr DWORD kQueueSize = 4096;
constexpr DWORD kPurgeAll = PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR;
// Pause after a comm event that brought no character, so that a driver which
// reports events without data cannot make the reader spin.
constexpr DWORD kSpuriousEventPauseMs = 20;

HANDLE NewEvent() { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }

// Line settings apart from the speed: raw bytes, no flow control, DTR and RTS
// held on. fAbortOnError stays off so a framing error never stalls the reads.
void SetRawLine(DCB& dcb) {
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
}

}  // namespace

std::string DevicePathForPortName(const std::string& name, const std::string& deviceFolder) {
  if (const auto n = ComPortNumber(name)) return deviceFolder + "COM" + std::to_string(*n);
  return name;
}

struct SerialPort::Impl {
  explicit Impl(std::string folder)
      : deviceFolder(std::move(folder)),
        closeEvent(NewEvent()),
        wakeEvent(NewEvent()),
        readEvent(NewEvent()),
        writeEvent(NewEvent()) {}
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

SerialPort::SerialPort() : SerialPort(std::string(kDeviceFolder)) {}

SerialPort::SerialPort(std::string deviceFolder)
    : impl_(std::make_unique<Impl>(std::move(deviceFolder))) {}

SerialPort::~SerialPort() { CloseSocket(); }

int SerialPort::Connect(const std::string& name) {
  Impl& p = *impl_;
  std::lock_guard lock(p.m);
  if (p.handle != INVALID_HANDLE_VALUE) {
    p.SetError(kErrAlreadyOpen);
    return kErrAlreadyOpen;
  }
  const std::string path = DevicePathForPortName(name, p.deviceFolder);
  // No sharing: the port is ours alone while it is open.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const int err = static_cast<int>(GetLastError());
    p.SetError(err);
    return err;
  }
  auto fail = [&](int err) {
    CloseHandle(h);
    p.SetError(err);
    return err;
  };
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommState(h, &dcb)) return fail(kErrNotSerialPort);
  // Reads return at once with what has arrived; the waiting is done on comm
  // events (or, under Wine, on the read itself), never on driver timeouts.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  SetRawLine(dcb);
  if (!SetupComm(h, kQueueSize, kQueueSize) || !SetCommTimeouts(h, &timeouts) ||
      !SetCommMask(h, EV_RXCHAR) || !SetCommState(h, &dcb)) {
    return fail(static_cast<int>(GetLastError()));
  }
  PurgeComm(h, kPurgeAll);
  p.handle = h;
  p.gone = false;
  p.vanishTaken = false;
  p.lines.Clear();
  p.changed.notify_all();
  p.SetError(kSerialOk);
  return kSerialOk;
}

int SerialPort::Config(int baud, int bits, char parity, int stopBits, bool softFlow,
                       bool hardFlow) {
  Impl& p = *impl_;
  HANDLE h = p.Enter();
  if (h == INVALID_HANDLE_VALUE) {
    p.SetError(kErrNotOpen);
    return kErrNotOpen;
  }
  int err = kSerialOk;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!ValidLineSettings(baud, bits, parity, stopBits)) {
    err = ERROR_INVALID_PARAMETER;
  } else if (!GetCommState(h, &dcb)) {
    err = static_cast<int>(GetLastError());
  } else {
    SetRawLine(dcb);
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = static_cast<BYTE>(bits);
    dcb.Parity = parity == 'E' ? EVENPARITY : parity == 'O' ? ODDPARITY : NOPARITY;
    dcb.fParity = parity != 'N';
    dcb.StopBits = stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    if (softFlow) {
      dcb.fOutX = TRUE;
      dcb.fInX = TRUE;
      dcb.XonChar = 0x11;
      dcb.XoffChar = 0x13;
      dcb.XonLim = kQueueSize / 4;
      dcb.XoffLim = kQueueSize / 4;
    }
    if (hardFlow) {
      dcb.fOutxCtsFlow = TRUE;
      dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    }
    if (!SetCommState(h, &dcb)) err = static_cast<int>(GetLastError());
  }
  p.Leave();
  p.SetError(err);
  return err;
}

void SerialPort::CloseSocket() {
  Impl& p = *impl_;
  std::unique_lock lock(p.m);
  if (p.handle != INVALID_HANDLE_VALUE) {
    p.closing = true;
    SetEvent(p.closeEvent);
    p.changed.wait(lock, [&] { return p.users == 0; });
    PurgeComm(p.handle, kPurgeAll);
    // Pseudo-terminals (Wine) and some adapters have no modem lines; closing
    // must succeed all the same.
    EscapeCommFunction(p.handle, CLRRTS);
    EscapeCommFunction(p.handle, CLRDTR);
    CloseHandle(p.handle);
    p.handle = INVALID_HANDLE_VALUE;
    p.closing = false;
    p.gone = false;
    ResetEvent(p.closeEvent);
    p.lines.Clear();
    p.changed.notify_all();
  }
  p.SetError(kSerialOk);
}

int SerialPort::SendBuffer(const std::uint8_t* data, int length) {
  Impl& p = *impl_;
  HANDLE h = p.Enter();
  if (h == INVALID_HANDLE_VALUE) {
    p.SetError(kErrNotOpen);
    return 0;
  }
  int err = kSerialOk;
  DWORD written = 0;
  if (!ValidSendBuffer(data, length)) {
    err = ERROR_INVALID_PARAMETER;
  } else if (length > 0) {
    OVERLAPPED ov{};
    ov.hEvent = p.writeEvent;
    ResetEvent(p.writeEvent);
    if (!WriteFile(h, data, static_cast<DWORD>(length), nullptr, &ov) &&
        GetLastError() != ERROR_IO_PENDING) {
      err = static_cast<int>(GetLastError());
    } else {
      const auto timeout = static_cast<DWORD>(p.writeTimeout.count());
      if (WaitForSingleObject(p.writeEvent, timeout) != WAIT_OBJECT_0) {
        // Abandon what the driver has not sent; the count says what went out.
        PurgeComm(h, PURGE_TXABORT | PURGE_TXCLEAR);
        CancelIoEx(h, &ov);
        err = kErrWriteTimeout;
      }
      if (!GetOverlappedResult(h, &ov, &written, TRUE) && err == kSerialOk) {
        err = static_cast<int>(GetLastError());
      }
    }
  }
  p.Leave();
  p.SetError(err);
  return static_cast<int>(written);
}

int SerialPort::LastError() const { return impl_->Error(); }

std::string SerialPort::ErrorText(int code) const {
  if (const char* own = OwnErrorText(code)) return own;
  return Win32ErrorText(static_cast<unsigned long>(code));
}

std::string SerialPort::RecvString(int timeoutMs) {
  Impl& p = *impl_;
  HANDLE h = p.Enter();
  if (h == INVALID_HANDLE_VALUE) {
    p.SetError(kErrNotOpen);
    return {};
  }
  {
    std::lock_guard lock(p.m);
    if (p.gone) {
      --p.users;
      p.changed.notify_all();
      p.SetError(p.goneError);
      return {};
    }
  }
  const ULONGLONG deadline =
      timeoutMs < 0 ? 0 : GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
  auto remaining = [&]() -> DWORD {
    if (timeoutMs < 0) return INFINITE;
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
  };

  std::string line;
  int err = kSerialOk;
  char chunk[512];
  auto failed = [&](int code) {
    if (code != kSerialOk && code != kErrClosedWhileWaiting && code != kErrWokenUp &&
        code != kErrTimedOut) {
      p.MarkGone(code);
    }
    return code;
  };
  for (;;) {
    if (auto next = p.lines.NextLine()) {
      line = std::move(*next);
      break;
    }
    // A target streaming without CR LF never lets the reads below wait.
    if ((err = p.StopRequest()) != kSerialOk) break;
    if (timeoutMs >= 0 && remaining() == 0) {
      err = kErrTimedOut;
      break;
    }
    OVERLAPPED ov{};
    ov.hEvent = p.readEvent;
    ResetEvent(p.readEvent);
    DWORD got = 0;
    if (ReadFile(h, chunk, sizeof chunk, nullptr, &ov)) {
      if (!GetOverlappedResult(h, &ov, &got, FALSE)) err = failed(static_cast<int>(GetLastError()));
    } else if (GetLastError() == ERROR_IO_PENDING) {
      // Wine keeps the read pending until bytes arrive.
      err = failed(p.AwaitReader(h, ov, remaining(), &got));
    } else {
      err = failed(static_cast<int>(GetLastError()));
    }
    if (got > 0) p.lines.Push(chunk, got);
    if (err != kSerialOk) break;
    if (got > 0) continue;

    // Nothing there yet: wait for the next character.
    DWORD events = 0;
    ov = OVERLAPPED{};
    ov.hEvent = p.readEvent;
    ResetEvent(p.readEvent);
    DWORD unused = 0;
    if (!WaitCommEvent(h, &events, &ov)) {
      if (GetLastError() != ERROR_IO_PENDING) {
        err = failed(static_cast<int>(GetLastError()));
        break;
      }
      err = failed(p.AwaitReader(h, ov, remaining(), &unused));
      if (err != kSerialOk) break;
    }
    if ((events & EV_RXCHAR) == 0) {
      HANDLE stop[] = {p.closeEvent, p.wakeEvent};
      const DWORD pause = remaining() < kSpuriousEventPauseMs ? remaining() : kSpuriousEventPauseMs;
      const DWORD w = WaitForMultipleObjects(2, stop, FALSE, pause);
      if (w == WAIT_OBJECT_0) {
        err = kErrClosedWhileWaiting;
        break;
      }
      if (w == WAIT_OBJECT_0 + 1) {
        p.ConsumeWake();
        err = kErrWokenUp;
        break;
      }
    }
  }
  p.Leave();
  p.SetError(err);
  return err == kSerialOk ? line : std::string();
}

bool SerialPort::WaitForOpen() {
  Impl& p = *impl_;
  std::unique_lock lock(p.m);
  p.changed.wait(lock, [&] {
    return p.wakePending || (p.handle != INVALID_HANDLE_VALUE && !p.closing && !p.gone);
  });
  if (p.wakePending) {
    p.wakePending = false;
    ResetEvent(p.wakeEvent);
    p.SetError(kErrWokenUp);
    return false;
  }
  p.SetError(kSerialOk);
  return true;
}

void SerialPort::WakeReader() {
  Impl& p = *impl_;
  std::lock_guard lock(p.m);
  p.wakePending = true;
  SetEvent(p.wakeEvent);
  p.changed.notify_all();
}

bool SerialPort::IsOpen() const {
  std::lock_guard lock(impl_->m);
  return impl_->handle != INVALID_HANDLE_VALUE;
}

bool SerialPort::DeviceGone() const {
  std::lock_guard lock(impl_->m);
  return impl_->handle != INVALID_HANDLE_VALUE && impl_->gone;
}

bool SerialPort::TakeVanish() {
  std::lock_guard lock(impl_->m);
  if (impl_->handle == INVALID_HANDLE_VALUE || !impl_->gone || impl_->vanishTaken) return false;
  impl_->vanishTaken = true;
  return true;
}

void SerialPort::SetWriteTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(impl_->m);
  impl_->writeTimeout = timeout;
}

}  // namespace corvane
