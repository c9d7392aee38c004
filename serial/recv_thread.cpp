#include "serial/recv_thread.h"

#include <utility>

namespace corvane {

TCRecvThread::TCRecvThread(SerialPort& port, HandOff handOff, std::function<void()> onTerminate,
                           std::function<void()> onVanish)
    : port_(port),
      handOff_(std::move(handOff)),
      onTerminate_(std::move(onTerminate)),
      onVanish_(std::move(onVanish)),
      thread_([this] { Execute(); }) {}

TCRecvThread::~TCRecvThread() {
  Terminate();
  Join();
}

void TCRecvThread::Terminate() {
  if (terminated_.exchange(true)) return;
  port_.WakeReader();
  if (onTerminate_) onTerminate_();
}

void TCRecvThread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TCRecvThread::Execute() {
  while (!terminated_.load()) {
    const std::string line = port_.RecvString(-1);
    if (terminated_.load()) break;
    if (line.empty()) {
      if (port_.TakeVanish()) {
        if (onVanish_) {
          try {
            onVanish_();
          } catch (...) {
            // Same rule as the hand-off: reception goes on.
          }
        }
      }
      // Closed, hung up or woken: wait here rather than ask again at once.
      port_.WaitForOpen();
      continue;
    }
    try {
      handOff_(line);
    } catch (...) {
      // The hand-off reports what went wrong on the window thread; reception
      // goes on whatever happened there.
    }
  }
}

}  // namespace corvane
