// The POSIX backend's state, shared by its two files: serial_port_posix.cpp
// (open, settings, close, write) and serial_port_posix_reader.cpp (the waits
// of the one reader). Private to serial/.
#pragma once

#ifndef CORVANE_MAY_USE_SERIAL
#error "serial/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "serial/line_buffer.h"
#include "serial/serial_errors.h"
#include "serial/serial_port.h"

namespace corvane {

struct SerialPort::Impl {
  std::string deviceFolder;
  std::string sysFolder;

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

  termios saved{};        // the device's settings before our open; opMutex
  int savedLatency = -1;  // the driver's latency setting before our open, if changed; opMutex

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

}  // namespace corvane
