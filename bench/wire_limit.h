// The wire limit the benchmarks measure a run against: the fastest a
// stop-and-wait line carries a block.
#pragma once

#include <cstddef>

#include "protocol/outgoing_records.h"
#include "protocol/response_records.h"

namespace corvane::bench {

// A data record out and its answer (a response record and CR LF) back, 10
// bits a byte: stop-and-wait cannot beat this.
inline constexpr int kWireBitsPerBlock =
    (kDataRecordLength + static_cast<int>(kResponseRecordLength) + 2) * 10;

}  // namespace corvane::bench
