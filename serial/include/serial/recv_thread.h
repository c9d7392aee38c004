// TCRecvThread, the window's receive thread: whole lines from the port handed
// over to the window thread, and the device's hang-up told.
#pragma once

#ifndef CORVANE_MAY_USE_SERIAL
#error "serial/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "serial/serial_port.h"

namespace corvane {

// The receive thread: waits on the port for whole lines and hands each
// non-empty one over (to the window thread, through handOff, which returns
// once the line has been handled; with HandOffLines, the lines that arrived
// together go over at once and handOff returns once all are handled). It never frees or abandons
// the port, and an exception out of handOff does not end reception: handOff reports its own
// failures. While the port is closed or its device has gone, the thread
// blocks until the port is reopened or the thread is stopped.
class TCRecvThread {
 public:
  using HandOff = std::function<void(const std::string& line)>;
  // Lines that arrived together, in order: returns once all have been handled.
  using HandOffLines = std::function<void(const std::vector<std::string>& lines)>;

  // The most lines handed over at once: what was already read from the
  // device and waits in the port's buffer, up to this many, goes over in one
  // hand-off (one wake-up of the window thread instead of one a line), so a
  // burst costs the window little more than the handling of its lines.
  static constexpr std::size_t kMaxBatch = 32;

  // Starts running at once. onTerminate, if given, is called by Terminate()
  // (on the terminating thread) so that a hand-off in progress can be
  // cancelled: handOff must then return promptly. onVanish, if given, is
  // called on the receive thread once each time the open port's device hangs
  // up (an adapter pulled out), after every line received before it has been
  // handed over; it must not block (queue the notice to the window thread).
  TCRecvThread(SerialPort& port, HandOff handOff, std::function<void()> onTerminate = {},
               std::function<void()> onVanish = {});
  // The same, handing over the lines that arrived together (kMaxBatch).
  TCRecvThread(SerialPort& port, HandOffLines handOff, std::function<void()> onTerminate = {},
               std::function<void()> onVanish = {});
  ~TCRecvThread();  // Terminate() and join
  TCRecvThread(const TCRecvThread&) = delete;
  TCRecvThread& operator=(const TCRecvThread&) = delete;

  // The stop request: wakes a waiting RecvString (or the wait for a closed
  // port) and calls onTerminate; the loop then ends at its next test.
  void Terminate();
  bool Terminated() const { return terminated_.load(); }
  // Waits for the thread to finish (after Terminate()). Does nothing when
  // called on the receive thread itself (from handOff).
  void Join();

 private:
  void Execute();

  SerialPort& port_;
  HandOffLines handOff_;
  std::size_t maxBatch_;
  std::function<void()> onTerminate_;
  std::function<void()> onVanish_;
  std::atomic<bool> terminated_{false};
  std::thread thread_;  // last: starts once the members above are set
};

}  // namespace corvane
