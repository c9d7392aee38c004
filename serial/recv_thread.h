#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "serial/serial_port.h"

namespace corvane {

// The receive thread: waits on the port for whole lines and hands each
// non-empty one over (to the window thread, through handOff, which returns
// once the line has been handled). It never frees or abandons the port, and an
// exception out of handOff does not end reception.
class TCRecvThread {
 public:
  using HandOff = std::function<void(const std::string& line)>;

  // Starts running at once.
  TCRecvThread(SerialPort& port, HandOff handOff);
  ~TCRecvThread();  // Terminate() and join
  TCRecvThread(const TCRecvThread&) = delete;
  TCRecvThread& operator=(const TCRecvThread&) = delete;

  // The stop request: seen at the loop test; also wakes a waiting RecvString.
  void Terminate();
  bool Terminated() const { return terminated_.load(); }
  // Waits for the thread to finish (after Terminate()).
  void Join();

 private:
  void Execute();

  SerialPort& port_;
  HandOff handOff_;
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

}  // namespace corvane
