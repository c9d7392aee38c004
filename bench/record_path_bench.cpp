// Micro-benchmarks of the record path: building the records the program sends
// and validating the lines the target answers with. Run by hand:
//   build/bench/bench/corvane-bench-records
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "protocol/outgoing_records.h"
#include "protocol/response_records.h"
namespace {

void BuildDataRecord(benchmark::State& state) {
  corvane::RecordBuilder builder;
  std::array<std::uint8_t, corvane::kBlockSize> block{};
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 37);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const auto record = builder.DataRecord(block);
    benchmark::DoNotOptimize(record.data());
    bytes += static_cast<std::int64_t>(record.size());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BuildDataRecord);

void BuildCommandRecord(benchmark::State& state) {
  corvane::RecordBuilder builder;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const auto record = builder.Command(corvane::kCmdCapture);
    benchmark::DoNotOptimize(record.data());
    bytes += static_cast<std::int64_t>(record.size());
  }
  state.SetBytesProcessed(bytes);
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
