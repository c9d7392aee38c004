// The POSIX backend of SerialPort, shared by every POSIX system: opening,
// settings, closing and writing here, the reader's waits in
// serial_port_posix_reader.cpp, the state and its locks in serial_port_posix.h.
// What differs between systems is behind tty_system.h, a file per system.
#include "serial_port_posix.h"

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

#include "serial/port_name.h"
#include "termios_settings.h"
#include "tty_system.h"

namespace corvane {

std::string DevicePathForPortName(const std::string& name, const std::string& deviceFolder) {
  if (const auto n = ComPortNumber(name)) {
    return deviceFolder + "/" + tty_system::ComDeviceName(*n);
  }
  return name;
}

namespace {

// A modem-line call failing this way means the device has no modem lines
// (a pseudo-terminal): not an error.
bool NoModemLines(int err) { return err == ENOTTY || err == EINVAL; }

// Undoes what a successful open set up: nothing pending left behind, modem
// lines down, the settings found at open put back (a terminal shared with
// another program is not left raw), exclusivity released (a pseudo-terminal
// keeps TIOCEXCL while its master is open, so it must be cleared or the next
// open fails), and the driver's low-latency setting as found (savedLatency;
// -1: not changed).
void ReleaseDevice(int fd, const termios& saved, int savedLatency) {
  (void)tcflush(fd, TCIOFLUSH);
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)ioctl(fd, TIOCMBIC, &lines);
  (void)tcsetattr(fd, TCSANOW, &saved);
  if (savedLatency >= 0) tty_system::RestoreLowLatency(fd, savedLatency);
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

int SerialPort::Impl::PrepareDevice(int dev, bool& locked) {
  locked = false;
  savedLatency = -1;
  // The kind of device was judged by name before the open (CheckDevicePath);
  // what has replaced the name since, or was let through where the judgement
  // cannot tell, is refused here as no terminal.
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
  termios_settings::SetRawFrame(t, 8, 'N', 0, false, false);
  if (tcsetattr(dev, TCSANOW, &t) != 0) return errno;
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(dev, TIOCMBIS, &lines) != 0 && !NoModemLines(errno)) return errno;
  if (tcflush(dev, TCIOFLUSH) != 0) return errno;
  savedLatency = tty_system::RequestLowLatency(dev);
  return 0;
}

SerialPort::SerialPort() : SerialPort(std::string(kDeviceFolder)) {}

SerialPort::SerialPort(std::string deviceFolder, std::string sysFolder)
    : impl_(std::make_unique<Impl>()) {
  impl_->deviceFolder = std::move(deviceFolder);
  impl_->sysFolder = std::move(sysFolder);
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
  if (const int err = tty_system::CheckDevicePath(path, d.sysFolder); err != 0)
    return d.SetError(err);
  const int dev = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (dev < 0) return d.SetError(errno);
  bool locked = false;
  if (const int err = d.PrepareDevice(dev, locked); err != 0) {
    // Without the lock the device may be someone else's: leave its settings.
    if (locked) {
      ReleaseDevice(dev, d.saved, d.savedLatency);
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
  termios t{};
  if (tcgetattr(dev, &t) != 0) return d.SetError(errno);
  if (!termios_settings::SetRawFrame(t, bits, parity, stopBits, softFlow, hardFlow)) {
    return d.SetError(EINVAL);
  }
  speed_t code;
  const bool standard = termios_settings::StandardSpeed(baud, code);
  if (standard && (cfsetispeed(&t, code) != 0 || cfsetospeed(&t, code) != 0)) {
    return d.SetError(errno);
  }
  if (tcsetattr(dev, TCSANOW, &t) != 0) return d.SetError(errno);
  // A driver that cannot do the rate refuses it: that is the error.
  if (!standard) return d.SetError(tty_system::SetArbitrarySpeed(dev, baud));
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
  if (dev >= 0) ReleaseDevice(dev, d.saved, d.savedLatency);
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

std::string SerialErrorText(int code) {
  if (const char* own = OwnErrorText(code)) return own;
  char buf[256] = {};
  return StrerrorResult(strerror_r(code, buf, sizeof buf), buf);
}

std::string SerialPort::ErrorText(int code) const { return SerialErrorText(code); }

std::vector<std::string> SerialPort::OpenAdvice(const std::string& name, int code) const {
  std::vector<std::string> advice;
  const std::string path = DevicePathForPortName(name, impl_->deviceFolder);
  if (path != name) advice.push_back(name + " is " + path);
  if (code == EACCES) {
    if (auto remedy = tty_system::AccessAdvice(path)) advice.push_back(std::move(*remedy));
  }
  return advice;
}

void SerialPort::SetWriteTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> op(impl_->opMutex);
  impl_->writeTimeout = timeout;
}

}  // namespace corvane
