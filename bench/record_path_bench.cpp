// Micro-benchmarks of the record path: building the records the program sends
// and validating the lines the target answers with. Run by hand:
//   build/bench/bench/corvane-bench-records
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "protocol/outgoing_records.h"
#include "protocol/response_records.h"
#include "protocol/serial_link.h"

namespace {

// Takes every record and keeps only its length, so the figure is the
// building alone.
class CountingLink final : public corvane::SerialLink {
 public:
  int Connect(const std::string&) override { return 0; }
  int Config(int, int, char, int, bool, bool) override { return 0; }
  void CloseSocket() override {}
  int SendBuffer(const std::uint8_t*, int length) override {
    bytes += length;
    return length;
  }
  int LastError() const override { return 0; }
  std::string ErrorText(int) const override { return {}; }

  std::int64_t bytes = 0;
};

void BuildDataRecord(benchmark::State& state) {
  CountingLink link;
  corvane::RecordSender sender(link);
  std::array<std::uint8_t, corvane::kBlockSize> block{};
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 37);
  for (auto _ : state) {
    sender.SendDataRecord(block);
    benchmark::DoNotOptimize(sender.LastFrame.data());
  }
  state.SetBytesProcessed(link.bytes);
}
BENCHMARK(BuildDataRecord);

void BuildCommandRecord(benchmark::State& state) {
  CountingLink link;
  corvane::RecordSender sender(link);
  for (auto _ : state) {
    sender.SendCommand(corvane::kCmdCapture);
    benchmark::DoNotOptimize(sender.LastFrame.data());
  }
  state.SetBytesProcessed(link.bytes);
}
BENCHMARK(BuildCommandRecord);

// An acknowledgement that passes every check, and one refused at its checksum
// (before the sequence number is compared).
void ValidateLine(benchmark::State& state) {
  const std::uint16_t sequence = 0x0102;
  std::string line = corvane::BuildResponseRecord("1234", sequence, corvane::kResponseAck, 0x4010);
  if (state.range(0) == 0) line.back() = line.back() == '0' ? '1' : '0';
  for (auto _ : state) {
    corvane::ResponseCheck check = corvane::ValidateResponse(line, sequence);
    benchmark::DoNotOptimize(check);
  }
  state.SetLabel(state.range(0) != 0 ? "accepted" : "bad checksum");
}
BENCHMARK(ValidateLine)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
