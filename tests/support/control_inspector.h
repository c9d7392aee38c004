// What tests read of the handlers' state, and the record numbering they set
// up: TargetControl's public face keeps to what the front ends use.
#pragma once

#include <string>

#include "control/target_control.h"

namespace corvane {

// A friend of TargetControl. Reads are of the state as it is now; the only
// write puts the numbering where a test needs it.
class TargetControlInspector {
 public:
  explicit TargetControlInspector(TargetControl& control) : control_(control) {}

  Supervision SupervisionRole() const { return control_.timerHandler_; }
  bool SupervisionArmed() const { return control_.timerEnabled_; }
  int TargetStatus() const { return control_.targetStatus_; }
  bool FileSelected() const { return control_.fileSelected_; }
  const std::string& SourceFileName() const { return control_.sourceFileName_; }
  int RetryCount() const { return control_.retryCount_; }
  const PortSettings& Settings() const { return control_.settings_; }
  // The number of the record sent last, and that record.
  int SeqNumber() const { return control_.records_.SeqNumber; }
  const RecordBuilder& Records() const { return control_.records_; }

  // The next record goes out with seq + 1.
  void SetSeqNumber(std::uint16_t seq) { control_.records_.SeqNumber = seq; }

 private:
  TargetControl& control_;
};

namespace testing {
inline TargetControlInspector Inspect(TargetControl& control) {
  return TargetControlInspector(control);
}
}  // namespace testing

}  // namespace corvane
