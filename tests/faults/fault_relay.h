#pragma once

// A pseudo-terminal of our own between the utility's port and the simulated
// target. It passes records to the target unchanged, counting every data
// record by its sequence number as it goes over the wire, and spoils the
// target's answers at seeded random: dropped, bad checksum, stale sequence
// number, held back and sent in one burst with the next, split over several
// writes, preceded by a garbage line, duplicated. A fixed seed makes a run
// reproducible.

#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "protocol/hex.h"
#include "protocol/response_records.h"
#include "tests/tools/pty_relay_ends.h"

namespace corvane::testing {

// Chances per answer; the first four spoil it (the utility must wait for a silence).
struct FaultMix {
  double drop = 0;
  double badChecksum = 0;
  double stale = 0;
  double hold = 0;
  // These leave the answer usable.
  double split = 0;
  double garbage = 0;
  double duplicate = 0;
  unsigned seed = 1;
  bool Any() const { return drop + badChecksum + stale + hold + split + garbage + duplicate > 0; }
};

// What the relay did, guarded by the mutex it was given.
struct RelayCounts {
  std::map<int, int> dataSends;  // data records on the wire, by sequence number
  long records = 0;              // every record from the utility
  long linesWritten = 0;         // non-empty lines handed to the utility
  long spoiledAnswers = 0;
  bool spoiledPending = false;  // the last answer was spoiled; a silence follows
  std::map<std::string, int> faults;
};

// Counts the non-empty lines in a byte stream, ended by CR LF, as the port cuts them.
class LineCounter {
 public:
  long Feed(const std::string& bytes) {
    long lines = 0;
    for (const char c : bytes) {
      if (cr_ && c == '\n') {
        if (length_ > 0) ++lines;
        length_ = 0;
        cr_ = false;
        continue;
      }
      if (cr_) ++length_;
      cr_ = c == '\r';
      if (!cr_) ++length_;
    }
    return lines;
  }

 private:
  bool cr_ = false;
  long length_ = 0;
};

class FaultRelay {
 public:
  // targetPath: the target's terminal. mutex and changed are the test's own,
  // so it can wait for lines and for the relay's counts together.
  FaultRelay(const std::string& targetPath, FaultMix mix, std::mutex& mutex,
             std::condition_variable& changed)
      : ends_(targetPath), mix_(mix), random_(mix.seed), mutex_(mutex), changed_(changed) {
    if (ends_.Open()) thread_ = std::thread([this] { Run(); });
  }
  ~FaultRelay() {
    if (thread_.joinable()) {
      ends_.Wake();
      thread_.join();
    }
  }
  FaultRelay(const FaultRelay&) = delete;
  FaultRelay& operator=(const FaultRelay&) = delete;

  bool Ready() const { return thread_.joinable() && ends_.target >= 0; }
  const std::string& PortPath() const { return ends_.portPath; }
  // Faults apply only once armed, so capture and set-up run clean.
  void Arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
  }
  // Read under the test's mutex.
  RelayCounts counts;

 private:
  void Run() {
    std::string fromPort;
    std::string fromTarget;
    for (;;) {
      pollfd p[3] = {
          {ends_.master, POLLIN, 0}, {ends_.target, POLLIN, 0}, {ends_.wake[0], POLLIN, 0}};
      if (::poll(p, 3, 50) < 0) continue;
      if (p[2].revents != 0) return;
      if ((p[0].revents & POLLIN) != 0) {
        const std::string bytes = PtyRelayEnds::ReadAll(ends_.master);
        PtyRelayEnds::Write(ends_.target, bytes);
        fromPort += bytes;
        CountRecords(fromPort);
      }
      if ((p[1].revents & POLLIN) != 0) FromTarget(PtyRelayEnds::ReadAll(ends_.target), fromTarget);
      if ((p[1].revents & POLLHUP) != 0) return;  // the target has gone
    }
  }

  void CountRecords(std::string& buffer) {
    for (auto end = buffer.find("\r\n"); end != std::string::npos; end = buffer.find("\r\n")) {
      const std::string record = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      std::lock_guard lock(mutex_);
      ++counts.records;
      if (record.size() == 55 && record[0] == '*')
        ++counts.dataSends[HexToInt(record.substr(1, 4))];
    }
  }

  void FromTarget(const std::string& bytes, std::string& buffer) {
    bool armed;
    {
      std::lock_guard lock(mutex_);
      armed = armed_;
    }
    if (!armed || !mix_.Any()) {
      Send(bytes, false);
      return;
    }
    buffer += bytes;
    for (auto end = buffer.find("\r\n"); end != std::string::npos; end = buffer.find("\r\n")) {
      const std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      Answer(line);
    }
  }

  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }

  void Count(const char* fault) {
    std::lock_guard lock(mutex_);
    ++counts.faults[fault];
  }

  void Answer(const std::string& line) {
    if (line.size() < kResponseRecordLength || line[0] != '!') {
      Send(line + "\r\n", false);
      return;
    }
    std::string out = held_;
    const bool released = !held_.empty();
    held_.clear();
    bool spoiled = false;
    // An answer that releases a held one goes out as it is: one silence per fault.
    const double roll = released ? 1.0 : std::uniform_real_distribution<double>(0, 1)(random_);
    double edge = mix_.drop;
    if (roll < edge) {
      Count("dropped");
      Spoiled(out);
      return;
    }
    std::string answer = line;
    if (roll < (edge += mix_.badChecksum)) {
      Count("bad checksum");
      const int digit = HexToInt(answer.substr(16, 1));
      answer[16] = ByteToHex((digit + 1) & 0xF)[1];
      spoiled = true;
    } else if (roll < (edge += mix_.stale)) {
      Count("stale sequence");
      answer =
          BuildResponseRecord(answer.substr(1, 4), (HexToInt(answer.substr(5, 4)) - 1) & 0xFFFF,
                              HexToInt(answer.substr(9, 2)), HexToInt(answer.substr(11, 4)));
      spoiled = true;
    } else if (roll < (edge += mix_.hold)) {
      Count("held for a burst");
      held_ = answer + "\r\n";
      Spoiled(out);
      return;
    }
    if (released) Count("burst");
    if (Chance(mix_.garbage)) {
      Count("garbage line");
      out += "~garbage*!\x01\xFF line\r\n";
    }
    out += answer + "\r\n";
    if (!spoiled && Chance(mix_.duplicate)) {
      Count("duplicate");
      out += answer + "\r\n";
    }
    if (spoiled) {
      Spoiled(out);
    } else {
      Send(out, Chance(mix_.split));
    }
  }

  void Spoiled(const std::string& out) {
    Send(out, false);
    std::lock_guard lock(mutex_);
    ++counts.spoiledAnswers;
    counts.spoiledPending = true;
    changed_.notify_all();
  }

  // split: in several writes with short gaps, so the port sees pieces of a line.
  void Send(const std::string& out, bool split) {
    if (out.empty()) return;
    // Counted before the bytes go out: the test compares lines handled with lines written.
    {
      std::lock_guard lock(mutex_);
      counts.linesWritten += lineCounter_.Feed(out);
      changed_.notify_all();
    }
    if (!split || out.size() < 4) {
      PtyRelayEnds::Write(ends_.master, out);
      return;
    }
    Count("split");
    std::size_t at = 0;
    while (at < out.size()) {
      const std::size_t n =
          std::uniform_int_distribution<std::size_t>(1, (out.size() + 2) / 3)(random_);
      PtyRelayEnds::Write(ends_.master, out.substr(at, n));
      at += n;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the gap is the fault
    }
  }

  PtyRelayEnds ends_;
  FaultMix mix_;
  std::mt19937 random_;
  std::mutex& mutex_;
  std::condition_variable& changed_;
  bool armed_ = false;
  std::string held_;
  LineCounter lineCounter_;
  std::thread thread_;
};

}  // namespace corvane::testing
