// What both backends of SerialPort share: the layer's own error texts, the
// checks of their arguments, and each thread's last error.
#pragma once

#ifndef CORVANE_MAY_USE_SERIAL
#error "serial/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <mutex>
#include <thread>
#include <unordered_map>

namespace corvane {

// The text for one of the layer's own error codes (SerialError), including
// kSerialOk ("OK"), or nullptr for a system code, whose text comes from the
// system. Both backends use it, so the same code reads the same everywhere.
const char* OwnErrorText(int code);

// The line settings Config accepts on every system: a positive speed, 5..8
// data bits, parity 'N', 'E' or 'O', stopBits 0 (one) or 2 (two).
bool ValidLineSettings(int baud, int bits, char parity, int stopBits);
// The buffer SendBuffer accepts: a length of 0 or more, bytes behind it.
bool ValidSendBuffer(const void* data, int length);

// LastError() of each calling thread. Kept in a map rather than in
// thread_local storage: mingw-w64's thread_local destructors crash at thread
// exit. A success erases the thread's entry, so threads that come and go
// leave nothing behind.
class ThreadErrors {
 public:
  // Returns code, so that a failing path can end with `return errors.Set(e);`.
  int Set(int code);
  int Get() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::thread::id, int> errors_;
};

}  // namespace corvane
