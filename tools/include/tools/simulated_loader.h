// SimulatedLoader: the target's bootloader as corvane-target plays it, its
// faults and boards included, with no I/O of its own.
#pragma once

#ifndef CORVANE_MAY_USE_TOOLS
#error "tools/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/target_options.h"

namespace corvane::target {

// One write to the line. Writes go out in order; each waits delayMs after the
// previous one has gone out (the first after the record that caused it).
struct Output {
  std::string bytes;
  int delayMs = 0;
  int answers = 0;           // response records among the bytes
  bool closeAfter = false;   // close the pseudo-terminal once this has gone out
  bool resetAnswer = false;  // it ends the answer to a reset
};

struct LoaderCounters {
  long long recordsReceived = 0;
  long long faultsInjected = 0;
  long long blocksWritten = 0;
};

inline constexpr std::size_t kDataEepromSize = 256;
// Longer than any record; what arrives beyond it before the line ends is dropped.
inline constexpr std::size_t kMaxLineLength = 256;
inline constexpr int kSplitGapMs = 20;
inline constexpr std::size_t kLongLineLength = 4096;
// Line noise, as a line at the wrong speed brings it: bytes above 0x7F too.
inline constexpr char kGarbageLine[] = "#~%GARBAGE\xE9\xFF%~#\r\n";
// A hostile target's line: what a terminal would obey if it got these bytes
// (ESC's clear screen, then as C1 bytes CSI, OSC ... ST, DCS ... ST, NEL).
inline constexpr char kControlLine[] =
    "\x1B[2J\x9B"
    "31m\x9D"
    "0;owned\x9C\x90q\x9C\x85!\r\n";

// The target's loader: bytes from the line in, the writes that answer them
// out. Every record (a line ended by CR LF) gets one response record, unless
// the fault plan says otherwise. Accepted data blocks go to blockSink before
// their answer is handed out, so whoever sees the answer finds the block
// written.
class SimulatedLoader {
 public:
  using BlockSink = std::function<void(std::span<const std::uint8_t>)>;

  explicit SimulatedLoader(TargetOptions options, BlockSink blockSink = {});

  std::vector<Output> Receive(std::string_view bytes);

  const LoaderCounters& Counters() const { return counters_; }
  bool InLoaderMode() const;
  int Status() const { return status_; }
  // Blocks programmed since program memory was last erased, in order.
  const std::vector<std::uint8_t>& ProgramMemory() const { return programMemory_; }
  const std::array<std::uint8_t, kDataEepromSize>& DataEeprom() const { return dataEeprom_; }
  // True once the pseudo-terminal is to be closed; nothing is answered after it.
  bool Closed() const { return closed_; }

  // A jig's boards, one after another: the board is taken away (nothing it
  // is sent arrives, nothing is answered), and the next one arrives, as new:
  // out of loader mode, its memories erased, with its own target ID if one is
  // given. The fault plan's counts go on from board to board.
  void Leave() { present_ = false; }
  void Arrive(const std::optional<std::string>& targetId);
  bool Present() const { return present_; }
  // A board that stays but, for a while, answers nothing a capture could take:
  // every record with a garbage line alone, or every capture request with code
  // 2 (out of loader mode). Loader: as a loader answers.
  enum class Answers { Loader, Garbage, Code2 };
  void AnswerWith(Answers answers) { answers_ = answers; }
  const std::string& TargetId() const { return options_.targetId; }

 private:
  struct Reply {
    int sequence = 0;
    int code = 0;
    int status = 0;
    bool wroteBlock = false;
    bool reset = false;  // the answer to a reset
  };

  void HandleLine(std::string_view line, bool overflowed, std::vector<Output>& out);
  Reply Evaluate(std::string_view line, bool overflowed);
  Reply Command(int sequence, int code);
  Reply Data(int sequence, std::string_view line);
  void Answer(const Reply& reply, std::vector<Output>& out);
  // The lines a fault plan sends before the nth answer.
  void LinesBefore(long long n, std::vector<Output>& out);
  // The answer out, with one held back before it, late or in pieces as asked.
  void Send(std::string answer, std::vector<Output>& out);
  std::string Encode(int sequence, int code, int status, bool corruptChecksum) const;
  void Fault() { ++counters_.faultsInjected; }

  TargetOptions options_;
  BlockSink blockSink_;
  LoaderCounters counters_;

  int status_ = 0;
  std::vector<std::uint8_t> programMemory_;
  std::array<std::uint8_t, kDataEepromSize> dataEeprom_{};

  std::string pending_;  // bytes of the line being received
  bool overflowed_ = false;
  std::string lastRecord_;  // the record before this one, and whether it wrote a block
  bool lastRecordWroteBlock_ = false;
  long long answerNumber_ = 0;
  int capturesAnswered_ = 0;
  std::string heldAnswer_;  // held back for a burst
  bool closed_ = false;
  bool present_ = true;
  Answers answers_ = Answers::Loader;
};

}  // namespace corvane::target
