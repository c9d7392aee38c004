// Every write of corvane-flash's outputs checked, and each failure told once.
#include "cli/checked_output.h"

#include <cstring>

#include "host/terminal.h"

namespace corvane::flash {

// A write goes out only while its stream has no recorded error. When one fails, WriteOut passes
// the error to Failed, which marks the watched stream, queues one message and may run the stop
// handler; later writes to that stream are refused untried. This state is shared by the whole
// process under one mutex, so Watch has to name a stream before its failures can be recorded.
bool WriteOut(std::FILE* stream, std::string_view text) {
  if (stream == nullptr) return false;
  OutputChecks& checks = OutputChecks::Process();
  if (!checks.Writable(stream)) return false;
  const int error = WriteWhole(stream, text);
  if (error == 0) return true;
  checks.Failed(stream, error);
  return false;
}

OutputChecks& OutputChecks::Process() {
  static OutputChecks checks;
  return checks;
}

void OutputChecks::Watch(std::FILE* stream, std::string what, bool stops) {
  std::lock_guard<std::mutex> lock(mutex_);
  watched_.push_back({stream, std::move(what), stops});
}

void OutputChecks::OnStop(std::function<void(const std::string&)> stop) {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = std::move(stop);
}

// The swap empties the queue, so each message is handed out once; first_ stays for FirstFailure.
std::vector<std::string> OutputChecks::TakeMessages() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> messages;
  messages.swap(untold_);
  return messages;
}

std::optional<std::string> OutputChecks::FirstFailure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return first_;
}

void OutputChecks::Forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  watched_.clear();
  stop_ = {};
  untold_.clear();
  first_.reset();
}

bool OutputChecks::Writable(std::FILE* stream) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Watched& w : watched_) {
    if (w.stream == stream) return w.error == 0;
  }
  // A stream that is not watched is never refused.
  return true;
}

bool OutputChecks::Probe(std::FILE* stream) {
  if (stream == nullptr || !Writable(stream)) return false;
  const int error = ReaderGone(stream);
  if (error == 0) return true;
  Failed(stream, error);
  // Failed marks watched streams only, so an unwatched one still gives true here after a nonzero
  // probe.
  return Writable(stream);
}

void OutputChecks::Failed(std::FILE* stream, int error) {
  std::function<void(const std::string&)> stop;
  std::string message;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Watched& w : watched_) {
      if (w.stream != stream) continue;
      if (w.error != 0) return;  // another thread's write failed first
      w.error = error;
      message = w.what + " could not be written: " + std::strerror(error);
      untold_.push_back(message);
      if (!first_) first_ = message;
      // Copied under the lock, because OnStop or Forget may replace stop_ before the call below.
      if (w.stops) stop = stop_;
      break;
    }
  }
  // Outside the lock: stopping wakes the sessions, which write.
  if (stop) stop(message);
}

}  // namespace corvane::flash
