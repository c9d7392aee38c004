// SerialPort, the one serial port: its opening, settings, writes and the one
// reader's waits, the same on every system, and the layer's error codes.
#pragma once

#ifndef CORVANE_MAY_USE_SERIAL
#error "serial/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

// Error codes of this layer beside the system's own (errno on POSIX,
// GetLastError() on Windows).
enum SerialError : int {
  kSerialOk = 0,
  kErrNotOpen = 9901,        // operation on a closed port
  kErrAlreadyOpen = 9902,    // Connect on an open port
  kErrNotSerialPort = 9903,  // not a terminal device, or our controlling terminal
  kErrWriteTimeout = 9904,   // SendBuffer did not finish within the write timeout
  kErrClosedWhileWaiting = 9905,
  kErrWokenUp = 9906,        // RecvString or WaitForOpen ended by WakeReader()
  kErrTimedOut = 9907,       // RecvString waited its time without a whole line
  kErrSystemConsole = 9908,  // the tty the kernel writes its console to
};

// How long SendBuffer may take to hand its bytes to the driver.
inline constexpr std::chrono::milliseconds kWriteTimeout{30000};

// Where "COM n" is looked for: the device namespace on Windows, which also
// reaches ports above 9.
#ifdef _WIN32
inline constexpr const char* kDeviceFolder = "\\\\.\\";
#else
inline constexpr const char* kDeviceFolder = "/dev";
#endif

// "COM n" (any case, blanks allowed before n) is the n-th serial port of the
// system; any other text is a device path. deviceFolder is for tests.
std::string DevicePathForPortName(const std::string& name,
                                  const std::string& deviceFolder = kDeviceFolder);

// The system's text for its codes (strerror's, FormatMessage's on Windows),
// this layer's own for the codes above; kErrNotSerialPort is "Not a serial
// port". What SerialPort::ErrorText says, where no port is at hand.
std::string SerialErrorText(int code);

// The one serial port. Safe for one reader (RecvString, WaitForOpen) and one
// other thread that connects, configures, closes and writes, without any lock
// held by the callers. LastError() is per calling thread.
class SerialPort final {
 public:
  SerialPort();
  // deviceFolder replaces "/dev" when "COM n" names are mapped, sysFolder
  // "/sys" where a name is judged (Linux); both for tests.
  explicit SerialPort(std::string deviceFolder, std::string sysFolder = "/sys");
  // Closes the port. No thread may be using the port any more.
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens exclusively (also against other programs run as root), raw 8N1
  // without flow control at the device's current speed, DTR and RTS raised,
  // pending input and output discarded; the device's settings are kept to be
  // put back at close. The name is judged before anything is opened: what is
  // not a serial terminal (a pty master, a virtual console, the controlling
  // terminal, any other device; on Linux see tty_device_check_linux.h) is
  // refused with kErrNotSerialPort, the system console with
  // kErrSystemConsole, and never opened.
  int Connect(const std::string& name);
  // Any speed the system allows; bits 5..8, parity 'N', 'E' or 'O', stopBits
  // 0 (one) or 2 (two) (ValidLineSettings). A bad argument gives EINVAL
  // (ERROR_INVALID_PARAMETER on Windows) and leaves the port open.
  int Config(int baud, int bits, char parity, int stopBits, bool softFlow, bool hardFlow);
  // Discards pending input and output, drops DTR and RTS, puts back the
  // settings found at open, closes. Wakes a waiting RecvString and returns
  // once the reader has let go of the device, so the same device can be
  // opened again at once.
  void CloseSocket();
  // Hands the bytes to the driver (it does not wait for them to drain onto
  // the line). What is not taken within the write timeout is abandoned, with
  // kErrWriteTimeout. Returns the number of bytes handed over.
  int SendBuffer(const std::uint8_t* data, int length);
  int LastError() const;
  // strerror's text for system codes, our own texts for the codes above;
  // kErrNotSerialPort is "Not a serial port", kErrSystemConsole "is the
  // system console".
  std::string ErrorText(int code) const;
  // What helps beyond ErrorText when Connect(name) failed with code, a line
  // each: the device a "COM n" name stands for ("COM 3 is /dev/ttyS2"), and
  // on Linux, for a device of the dialout group that refused access, how to
  // join it. None on Windows, whose "COM n" is the system's own name.
  std::vector<std::string> OpenAdvice(const std::string& name, int code) const;

  // The characters before the next CR LF, without it; bytes after it are kept
  // for the next call. timeoutMs -1 waits without limit. Returns an empty text
  // at once on a closed port or one whose device has gone (hung up), and
  // promptly when another thread closes the port or calls WakeReader().
  std::string RecvString(int timeoutMs);
  // Blocks while the port is closed or its device has gone, until a Connect
  // opens it (true) or WakeReader() is called (false). Returns true at once on
  // a port that can be read. Lets a reader wait without spinning.
  bool WaitForOpen();
  // Wakes the reader waiting in RecvString or WaitForOpen in another thread;
  // if it is not waiting, its next wait returns at once. It returns empty /
  // false with kErrWokenUp.
  void WakeReader();

  // Open as far as the window is concerned: Connect succeeded and CloseSocket
  // has not been called (also when the device has gone since).
  bool IsOpen() const;
  // The port is open but its device has gone (hung up, unplugged) since: what
  // the receive thread reports as a vanish. False again after CloseSocket.
  bool DeviceGone() const;
  // True for the first call after the device of the open port has gone, then
  // false until a new Connect: so a vanish is reported once per opening,
  // however often the reader is woken on the gone device.
  bool TakeVanish();

  // For tests: replaces kWriteTimeout.
  void SetWriteTimeout(std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane
