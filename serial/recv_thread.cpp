// The receive thread's loop: lines handed over in batches, a closed port or a
// gone device waited out.
#include "serial/recv_thread.h"

#include <utility>

namespace corvane {

TCRecvThread::TCRecvThread(SerialPort& port, HandOff handOff, std::function<void()> onTerminate,
                           std::function<void()> onVanish)
    : port_(port),
      handOff_([handOff = std::move(handOff)](const std::vector<std::string>& lines) {
        for (const std::string& line : lines) handOff(line);
      }),
      maxBatch_(1),
      onTerminate_(std::move(onTerminate)),
      onVanish_(std::move(onVanish)),
      thread_([this] { Execute(); }) {}

TCRecvThread::TCRecvThread(SerialPort& port, HandOffLines handOff,
                           std::function<void()> onTerminate, std::function<void()> onVanish)
    : port_(port),
      handOff_(std::move(handOff)),
      maxBatch_(kMaxBatch),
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
  std::vector<std::string> lines;
  while (!terminated_.load()) {
    std::string line = port_.RecvString(-1);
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
    lines.clear();
    lines.push_back(std::move(line));
    // Only lines already there: a zero wait returns at once. An empty result
    // (no whole line left, an empty line, a wake-up, a hang-up) ends the
    // batch; the loop above meets it again.
    while (lines.size() < maxBatch_) {
      std::string next = port_.RecvString(0);
      if (next.empty()) break;
      lines.push_back(std::move(next));
    }
    try {
      handOff_(lines);
    } catch (...) {
      // The hand-off reports what went wrong on the window thread; reception
      // goes on whatever happened there.
    }
  }
}

}  // namespace corvane
