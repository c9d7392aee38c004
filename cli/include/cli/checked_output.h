// corvane-flash's outputs, every write checked and every failure told once.
#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::flash {

// Writes the text whole to the stream and flushes it; false when it could
// not, now or earlier: a watched stream that failed once takes nothing more.
// From any thread.
bool WriteOut(std::FILE* stream, std::string_view text);

// The streams of corvane-flash whose every write is checked: stdout, stderr
// and the --log file. A stream that fails is told once ("the log could not
// be written: No space left on device"), to whoever writes to stderr next,
// and the exit status then says that something was not written. A failure
// of a stream that holds what the line keeps (the records, the status
// lines, the JSON) also stops the work: no board is started that could not
// be recorded. One set per process, as the streams are.
class OutputChecks {
 public:
  static OutputChecks& Process();

  // what: the words of the message, "the records"; stops: its failure stops
  // the work. Set up before the threads that write start.
  void Watch(std::FILE* stream, std::string what, bool stops);
  // Called once, on the writing thread, at the first failure of a stream
  // that stops the work, with the message; it must not block.
  void OnStop(std::function<void(const std::string& message)> stop);

  // The failures not yet told, each once.
  std::vector<std::string> TakeMessages();
  // The first failure's message; none while every stream is whole.
  std::optional<std::string> FirstFailure() const;
  // Back to no stream watched and nothing failed.
  void Forget();

  // Called by WriteOut: whether the stream may still be written, and its
  // failure with the system's error number.
  bool Writable(std::FILE* stream) const;
  void Failed(std::FILE* stream, int error);

 private:
  struct Watched {
    std::FILE* stream;
    std::string what;
    bool stops;
    int error = 0;
  };

  mutable std::mutex mutex_;
  std::vector<Watched> watched_;
  std::function<void(const std::string&)> stop_;
  std::vector<std::string> untold_;
  std::optional<std::string> first_;
};

}  // namespace corvane::flash
