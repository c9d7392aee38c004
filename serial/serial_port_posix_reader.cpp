// The reader's side of the POSIX backend: waits in poll on the device and the
// wake-up pipe, and lets CloseSocket know when it is out of them.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>

#include "serial_port_posix.h"

namespace corvane {

namespace {

// Size of one read from the device: the 4096-byte input queue the port is
// expected to have, so one read can empty it.
constexpr std::size_t kReadChunk = 4096;

}  // namespace

std::string SerialPort::RecvString(int timeoutMs) {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> rl(d.readMutex);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  char chunk[kReadChunk];
  for (;;) {
    int dev;
    std::uint64_t gen;
    int waitMs = -1;
    {
      std::lock_guard<std::mutex> lk(d.m);
      if (d.fd < 0) {
        d.rx.Clear();
        return d.SetError(kErrNotOpen), std::string();
      }
      if (d.rxGeneration != d.generation) {
        d.rx.Clear();  // bytes of an earlier session
        d.rxGeneration = d.generation;
      }
      if (auto line = d.rx.NextLine()) {
        d.SetError(0);
        return std::move(*line);
      }
      if (d.wakePending) {
        d.wakePending = false;
        return d.SetError(kErrWokenUp), std::string();
      }
      if (d.broken) return d.SetError(d.brokenError), std::string();
      if (timeoutMs >= 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return d.SetError(kErrTimedOut), std::string();
        waitMs = static_cast<int>(left.count());
        // Linux lets a poll of T sleep up to T/1000 longer (20 ms on a 20 s
        // watchdog): a long wait ends a little early, and the rest is waited
        // afresh, briefly.
        if (waitMs > 50) waitMs -= waitMs / 100 + 5;
      }
      d.readerInside = true;
      dev = d.fd;
      gen = d.generation;
    }

    pollfd p[2] = {{dev, POLLIN, 0}, {d.wakeRead, POLLIN, 0}};
    const int r = poll(p, 2, waitMs);
    const int pollErr = r < 0 ? errno : 0;
    ssize_t n = 0;
    int readErr = 0;
    bool hungUp = false;
    if (r > 0 && p[0].revents != 0) {
      if (p[0].revents & POLLIN) {
        // Still ours: CloseSocket waits for readerInside to drop.
        n = read(dev, chunk, sizeof chunk);
        if (n < 0) readErr = errno;
        if (n == 0) hungUp = true;
      } else {
        hungUp = true;  // POLLHUP, POLLERR, POLLNVAL without data
      }
    }
    if (r > 0 && (p[1].revents & POLLIN)) d.DrainWake();

    bool closed = false;
    {
      std::lock_guard<std::mutex> lk(d.m);
      d.readerInside = false;
      if (d.generation != gen) {
        closed = true;  // what was read belongs to the closed session
        d.rx.Clear();
      } else if (pollErr != 0 && pollErr != EINTR) {
        d.broken = true;
        d.brokenError = pollErr;
      } else if (n > 0) {
        d.rx.Push(chunk, static_cast<std::size_t>(n));
      } else if (readErr != 0 && readErr != EAGAIN && readErr != EWOULDBLOCK && readErr != EINTR) {
        d.broken = true;
        d.brokenError = readErr;
      } else if (hungUp) {
        d.broken = true;
        d.brokenError = EIO;
      }
    }
    d.cv.notify_all();  // a CloseSocket may be waiting for us to let go
    if (closed) return d.SetError(kErrClosedWhileWaiting), std::string();
  }
}

bool SerialPort::WaitForOpen() {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> rl(d.readMutex);
  std::unique_lock<std::mutex> lk(d.m);
  d.cv.wait(lk, [&] { return d.wakePending || (d.fd >= 0 && !d.broken); });
  if (d.wakePending) {
    d.wakePending = false;
    d.SetError(kErrWokenUp);
    return false;
  }
  d.SetError(0);
  return true;
}

void SerialPort::WakeReader() {
  Impl& d = *impl_;
  {
    std::lock_guard<std::mutex> lk(d.m);
    d.wakePending = true;
  }
  d.cv.notify_all();
  d.Wake();
}

bool SerialPort::IsOpen() const {
  std::lock_guard<std::mutex> lk(impl_->m);
  return impl_->fd >= 0;
}

bool SerialPort::DeviceGone() const {
  std::lock_guard<std::mutex> lk(impl_->m);
  return impl_->fd >= 0 && impl_->broken;
}

bool SerialPort::TakeVanish() {
  std::lock_guard<std::mutex> lk(impl_->m);
  if (impl_->fd < 0 || !impl_->broken || impl_->vanishTaken) return false;
  impl_->vanishTaken = true;
  return true;
}

}  // namespace corvane
