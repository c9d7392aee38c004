// The POSIX backend of SerialPort: termios, poll and a wake-up pipe.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#include "serial/line_buffer.h"
#include "serial/port_name.h"
#include "serial/serial_errors.h"
#include "serial/serial_port.h"
#include "serial/tty_device_check.h"

#ifdef __linux__
#include "serial/linux_tty.h"
#endif

namespace corvane {

std::string DevicePathForPortName(const std::string& name, const std::string& deviceFolder) {
  if (const auto n = ComPortNumber(name)) {
    return deviceFolder + "/ttyS" + std::to_string(*n - 1);
  }
  return name;
}

namespace {

// Size of one read from the device: the 4096-byte input queue the port is
// expected to have, so one read can empty it.
constexpr std::size_t kReadChunk = 4096;

struct SpeedEntry {
  int baud;
  speed_t code;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},     {110, B110},   {134, B134},     {150, B150},
    {200, B200},         {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},       {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

bool StandardSpeed(int baud, speed_t& code) {
  for (const auto& s : kSpeeds) {
    if (s.baud == baud) {
      code = s.code;
      return true;
    }
  }
  return false;
}

// A modem-line call failing this way means the device has no modem lines
// (a pseudo-terminal): not an error.
bool NoModemLines(int err) { return err == ENOTTY || err == EINVAL; }

void MakeRaw(termios& t) {
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
#ifdef CRTSCTS
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

// Undoes what a successful open set up: nothing pending left behind, modem
// lines down, the settings found at open put back (a terminal shared with
// another program is not left raw), exclusivity released (a pseudo-terminal
// keeps TIOCEXCL while its master is open, so it must be cleared or the next
// open fails), and the driver's low-latency flag as found (serialFlags; -1:
// not changed).
void ReleaseDevice(int fd, const termios& saved, [[maybe_unused]] int serialFlags) {
  (void)tcflush(fd, TCIOFLUSH);
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)ioctl(fd, TIOCMBIC, &lines);
  (void)tcsetattr(fd, TCSANOW, &saved);
#ifdef __linux__
  if (serialFlags >= 0) linux_tty::RestoreLowLatency(fd, serialFlags);
#endif
  (void)ioctl(fd, TIOCNXCL);
  (void)flock(fd, LOCK_UN);
  (void)close(fd);
}

[[maybe_unused]] std::string StrerrorResult(int result, const char* buf) {
  return result == 0 ? std::string(buf) : std::string("Unknown error");
}
[[maybe_unused]] std::string StrerrorResult(const char* result, const char*) {
  return std::string(result);
}

void SetNonBlockingCloexec(int fd) {
  (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  (void)fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

struct SerialPort::Impl {
  std::string deviceFolder;

  // Serialises Connect, Config, CloseSocket and SendBuffer. Only these close
  // the descriptor, so SendBuffer may use it without the state lock.
  std::mutex opMutex;
  std::chrono::milliseconds writeTimeout = kWriteTimeout;

  // Serialises readers, so a second reader cannot corrupt the line buffer.
  std::mutex readMutex;
  LineBuffer rx;                   // reader only
  std::uint64_t rxGeneration = 0;  // the session rx holds bytes of

  // Descriptor state shared between the reader and the other thread.
  std::mutex m;
  std::condition_variable cv;
  int fd = -1;
  std::uint64_t generation = 0;  // raised by every open and close
  bool broken = false;           // device gone (hung up) or failing: reader waits
  bool vanishTaken = false;      // TakeVanish() has reported this session's
  int brokenError = 0;
  bool wakePending = false;
  bool readerInside = false;  // reader in poll/read on fd: it must not be closed
  int wakeRead = -1;
  int wakeWrite = -1;

  termios saved{};            // the device's settings before our open; opMutex
  int savedSerialFlags = -1;  // the driver's flags before our open, if we changed them; opMutex

  ThreadErrors errors;
  int SetError(int code) { return errors.Set(code); }

  void Wake() {
    const char b = 1;
    // A full pipe already wakes the reader.
    if (write(wakeWrite, &b, 1) < 0) {
    }
  }

  void DrainWake() {
    char buf[64];
    while (read(wakeRead, buf, sizeof buf) > 0) {
    }
  }

  // Everything after a successful open(); 0 or the reason to refuse.
  int PrepareDevice(int fd, bool& locked);
};

int SerialPort::Impl::PrepareDevice(int dev, bool& locked) {
  locked = false;
  savedSerialFlags = -1;
  // The kind of device was judged by name before the open (CheckTtyDevicePath);
  // what has replaced the name since, or was let through where the device
  // numbers say nothing, is refused here as no terminal.
  termios t{};
  if (tcgetattr(dev, &t) != 0)
    return (errno == ENOTTY || errno == EINVAL) ? kErrNotSerialPort : errno;
  saved = t;
  // tcgetsid succeeds only for the caller's own controlling terminal (which
  // "/dev/tty" also names): talking to the target there would fight the shell.
  if (tcgetsid(dev) != static_cast<pid_t>(-1)) return kErrNotSerialPort;
  // TIOCEXCL does not stop root, flock does (against programs that use it).
  if (flock(dev, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EBUSY : errno;
  locked = true;
  (void)ioctl(dev, TIOCEXCL);
  MakeRaw(t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
  t.c_cflag |= CS8;
  if (tcsetattr(dev, TCSANOW, &t) != 0) return errno;
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(dev, TIOCMBIS, &lines) != 0 && !NoModemLines(errno)) return errno;
  if (tcflush(dev, TCIOFLUSH) != 0) return errno;
#ifdef __linux__
  savedSerialFlags = linux_tty::RequestLowLatency(dev);
#endif
  return 0;
}

SerialPort::SerialPort() : SerialPort(std::string(kDeviceFolder)) {}

SerialPort::SerialPort(std::string deviceFolder) : impl_(std::make_unique<Impl>()) {
  impl_->deviceFolder = std::move(deviceFolder);
  int p[2];
  if (pipe(p) != 0) throw std::system_error(errno, std::generic_category(), "wake-up pipe");
  SetNonBlockingCloexec(p[0]);
  SetNonBlockingCloexec(p[1]);
  impl_->wakeRead = p[0];
  impl_->wakeWrite = p[1];
}

SerialPort::~SerialPort() {
  CloseSocket();
  close(impl_->wakeRead);
  close(impl_->wakeWrite);
}

int SerialPort::Connect(const std::string& name) {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> op(d.opMutex);
  {
    std::lock_guard<std::mutex> lk(d.m);
    if (d.fd >= 0) return d.SetError(kErrAlreadyOpen);
  }
  const std::string path = DevicePathForPortName(name, d.deviceFolder);
  if (const int err = CheckTtyDevicePath(path); err != 0) return d.SetError(err);
  const int dev = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (dev < 0) return d.SetError(errno);
  bool locked = false;
  if (const int err = d.PrepareDevice(dev, locked); err != 0) {
    // Without the lock the device may be someone else's: leave its settings.
    if (locked) {
      ReleaseDevice(dev, d.saved, d.savedSerialFlags);
    } else {
      close(dev);
    }
    return d.SetError(err);
  }
  {
    std::lock_guard<std::mutex> lk(d.m);
    d.fd = dev;
    ++d.generation;
    d.broken = false;
    d.brokenError = 0;
    d.vanishTaken = false;
  }
  d.cv.notify_all();
  return d.SetError(0);
}

int SerialPort::Config(int baud, int bits, char parity, int stopBits, bool softFlow,
                       bool hardFlow) {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> op(d.opMutex);
  int dev;
  {
    std::lock_guard<std::mutex> lk(d.m);
    dev = d.fd;
  }
  if (dev < 0) return d.SetError(kErrNotOpen);
  if (!ValidLineSettings(baud, bits, parity, stopBits)) return d.SetError(EINVAL);
  const tcflag_t size = bits == 5 ? CS5 : bits == 6 ? CS6 : bits == 7 ? CS7 : CS8;
  termios t{};
  if (tcgetattr(dev, &t) != 0) return d.SetError(errno);
  MakeRaw(t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
  t.c_cflag |= size;
  if (parity != 'N') t.c_cflag |= PARENB;
  if (parity == 'O') t.c_cflag |= PARODD;
  if (stopBits == 2) t.c_cflag |= CSTOPB;
  if (softFlow) t.c_iflag |= IXON | IXOFF;
  if (hardFlow) {
#ifdef CRTSCTS
    t.c_cflag |= CRTSCTS;
#else
    return d.SetError(EINVAL);
#endif
  }
  speed_t code;
  const bool standard = StandardSpeed(baud, code);
  if (standard && (cfsetispeed(&t, code) != 0 || cfsetospeed(&t, code) != 0)) {
    return d.SetError(errno);
  }
  if (tcsetattr(dev, TCSANOW, &t) != 0) return d.SetError(errno);
  if (!standard) {
#ifdef __linux__
    // A driver that cannot do the rate refuses the ioctl: that is the error.
    return d.SetError(linux_tty::SetArbitrarySpeed(dev, baud));
#else
    return d.SetError(EINVAL);
#endif
  }
  return d.SetError(0);
}

void SerialPort::CloseSocket() {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> op(d.opMutex);
  int dev;
  {
    std::unique_lock<std::mutex> lk(d.m);
    dev = d.fd;
    if (dev >= 0) {
      d.fd = -1;
      ++d.generation;
      d.broken = false;
      d.brokenError = 0;
      // The descriptor is closed only once the reader is out of poll/read, so
      // its number cannot be reused under a waiting poll.
      if (d.readerInside) {
        d.Wake();
        d.cv.wait(lk, [&] { return !d.readerInside; });
      }
    }
  }
  if (dev >= 0) ReleaseDevice(dev, d.saved, d.savedSerialFlags);
  d.SetError(0);
}

int SerialPort::SendBuffer(const std::uint8_t* data, int length) {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> op(d.opMutex);
  int dev;
  {
    std::lock_guard<std::mutex> lk(d.m);
    dev = d.fd;
  }
  if (dev < 0) return d.SetError(kErrNotOpen), 0;
  if (!ValidSendBuffer(data, length)) return d.SetError(EINVAL), 0;
  const auto deadline = std::chrono::steady_clock::now() + d.writeTimeout;
  int done = 0;
  while (done < length) {
    const ssize_t n = write(dev, data + done, static_cast<std::size_t>(length - done));
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        (void)tcflush(dev, TCOFLUSH);
        d.SetError(kErrWriteTimeout);
        return done;
      }
      pollfd p{dev, POLLOUT, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
        d.SetError(errno);
        return done;
      }
      continue;
    }
    d.SetError(n < 0 ? errno : EIO);
    return done;
  }
  d.SetError(0);
  return done;
}

int SerialPort::LastError() const { return impl_->errors.Get(); }

std::string SerialPort::ErrorText(int code) const {
  if (const char* own = OwnErrorText(code)) return own;
  char buf[256] = {};
  return StrerrorResult(strerror_r(code, buf, sizeof buf), buf);
}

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

void SerialPort::SetWriteTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> op(impl_->opMutex);
  impl_->writeTimeout = timeout;
}

}  // namespace corvane
