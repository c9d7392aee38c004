#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "control/target_control.h"
#include "host/disk_image_file.h"
#include "protocol/hex.h"
#include "protocol/response_records.h"
#include "tests/support/control_inspector.h"
#include "tests/support/fakes.h"

namespace corvane::testing {

inline const std::string kReportRule(38, '_');

class ControlTest : public ::testing::Test {
 protected:
  ControlTest() { Make(std::make_unique<DiskImageFile>()); }
  // The control goes first, so nothing it owns can still be using the folder when it is deleted;
  // the error_code overload keeps a failed deletion from throwing out of a destructor.
  ~ControlTest() override {
    control.reset();
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }

  // The new control knows nothing of an earlier StartUp, so a test that swaps the image calls this
  // before it.
  void Make(std::unique_ptr<ImageFile> image) {
    control = std::make_unique<TargetControl>(surface, timer, clock, port, std::move(image));
  }

  // The window as start-up leaves it, with the logs and the wire emptied.
  void StartUp() {
    control->SetPortSettings({"COM 1", 115200});
    control->Start({});
    Forget();
  }
  // Leaves the outcomes, the progress, the title and the timer alone; a test that counts outcomes
  // from here on clears them itself.
  void Forget() {
    surface.memo.clear();
    surface.response.clear();
    port.sent.clear();
  }

  void Answer(int code, int status) { Answer(code, status, Inspect(*control).SeqNumber()); }
  void Answer(int code, int status, int seq) {
    control->ProcessReceivedLine(BuildResponseRecord("1234", seq, code, status));
  }
  void Expire() {
    ASSERT_TRUE(timer.enabled) << "expiry of a disabled timer";
    control->SupervisionExpired();
  }
  void Capture() {
    control->StartCapture();
    Answer(3, kStatusLoaderMode);
    Forget();
  }

  std::string WriteImage(const std::string& bytes, const std::string& name = "image.cry") {
    if (dir.empty()) {
      dir = std::filesystem::temp_directory_path() /
            // Random too: the same test may run in two processes at once.
            ("corvane-control-" + std::to_string(std::random_device{}()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
      std::filesystem::create_directories(dir);
    }
    const std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  void Choose(const std::string& path) { control->ChooseImage(path); }

  // Report lines for an accepted record, as WriteTargetReport writes them.
  static std::vector<std::string> Report(const std::string& id, const std::string& seq,
                                         const std::string& status,
                                         std::vector<std::string> flags) {
    std::vector<std::string> lines{"Target ID:              " + id,
                                   "Sequence #:             " + seq,
                                   "Target Status:          " + status};
    lines.insert(lines.end(), flags.begin(), flags.end());
    lines.push_back(kReportRule);
    return lines;
  }
  static std::vector<std::string> Join(std::vector<std::string> a,
                                       const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  FakeSurface surface;
  FakeTimer timer;
  FixedClock clock;
  FakePort port;
  std::unique_ptr<TargetControl> control;
  std::filesystem::path dir;
};

// Status lines as expected; a reason line ("  " and the system's words) is
// worded by Windows its own way, so there only its presence is checked.
inline void ExpectStatusLines(const std::vector<std::string>& got,
                              const std::vector<std::string>& expected) {
#ifdef _WIN32
  ASSERT_EQ(got.size(), expected.size()) << ::testing::PrintToString(got);
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (i > 0 && expected[i].rfind("  ", 0) == 0 && expected[i] != "  Not a regular file") {
      EXPECT_TRUE(got[i].size() > 2 && got[i].rfind("  ", 0) == 0) << got[i];
    } else {
      EXPECT_EQ(got[i], expected[i]);
    }
  }
#else
  EXPECT_EQ(got, expected);
#endif
}

// Sequence number and block of a data record as sent.
struct DataRecord {
  int seq = -1;
  std::string block;
};
inline DataRecord Decode(const std::string& record) {
  DataRecord r;
  // 57 characters are '*', 4 digits of number, 48 digits for 24 bytes and 4 closing characters not
  // checked here. Anything else gives -1 and an empty block.
  if (record.size() != 57 || record[0] != '*') return r;
  r.seq = HexToInt(record.substr(1, 4));
  for (int i = 0; i < 24; ++i) r.block += static_cast<char>(HexToInt(record.substr(5 + 2 * i, 2)));
  return r;
}

}  // namespace corvane::testing
