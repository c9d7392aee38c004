// The reader's side of the Win32 backend: overlapped reads and comm-event
// waits that CloseSocket and WakeReader can end from the other thread.
#include <windows.h>

#include <mutex>
#include <string>

#include "serial_port_win32.h"

namespace corvane {

namespace {

// Pause after a comm event that brought no character, so that a driver which
// reports events without data cannot make the reader spin.
constexpr DWORD kSpuriousEventPauseMs = 20;

}  // namespace

// Each turn of the loop hands out a buffered line if there is one, else reads what has arrived,
// else waits for a comm event. Bytes short of a full line stay in lines after a timeout or wake,
// so the next call continues from them.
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
      // Leave() would lock m a second time, so its work is done by hand under the lock already
      // held.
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
  // A close, wake or timeout passes through unchanged; any other error marks the device gone, and
  // later calls then end at the check above.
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
    // With timeoutMs 0 the call ends here before any read, so it can only return a line already
    // buffered.
    if (timeoutMs >= 0 && remaining() == 0) {
      err = kErrTimedOut;
      break;
    }
    // The driver writes to ov and chunk on this stack frame, so AwaitReader waits even for a
    // cancelled operation to finish.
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
    // Pushed before err is looked at, because a read cancelled by a timeout or wake may still have
    // delivered bytes.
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
      // With 12 ms left the pause is 12 ms; with no timeout it is 20.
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
  // A wake wins over an open port. ConsumeWake would lock m again, so both marks are cleared here;
  // a wakeEvent left set would end the next RecvString wait.
  if (p.wakePending) {
    p.wakePending = false;
    ResetEvent(p.wakeEvent);
    p.SetError(kErrWokenUp);
    return false;
  }
  p.SetError(kSerialOk);
  return true;
}

// RecvString waits on the event, WaitForOpen on the condition variable, so both are signalled.
// Requests made before the reader consumes one count as a single wake.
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
  // CloseSocket clears gone, so a loss not taken before the close goes unreported.
  if (impl_->handle == INVALID_HANDLE_VALUE || !impl_->gone || impl_->vanishTaken) return false;
  impl_->vanishTaken = true;
  return true;
}

}  // namespace corvane
