// Feeds arbitrary received lines, interleaved with timer expiries and operator
// actions, into TargetControl over the recording fakes, starting from idle,
// capturing, erasing or a programming run, and checks after every step what
// must hold whatever the target sends.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "control/target_control.h"
#include "protocol/hex.h"
#include "protocol/response_records.h"
#include "tests/support/control_inspector.h"
#include "tests/support/fakes.h"

namespace {

using namespace corvane;
using namespace corvane::testing;

// Aborting makes libFuzzer treat the broken invariant as a crash and keep the input that led to
// it.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Every send is kept, also those the closed port swallows, so the order of
// the image's blocks can be followed whatever the port's state.
class RecordingPort : public FakePort {
 public:
  int SendBuffer(const std::uint8_t* data, int length) override {
    attempts.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    return FakePort::SendBuffer(data, length);
  }
  std::vector<std::string> attempts;
};

// An image that refuses a second open while one is open.
class SingleOpenImage : public ImageFile {
 public:
  SingleOpenImage(std::string bytes, MemoryImage::Log& log, int failRead)
      : inner_(std::move(bytes), log, failRead) {}
  OpenResult Open(const std::string& path) override {
    // Asked before the inner Open runs, so a controller that forgot to close the previous image is
    // caught at the second open.
    Check(!inner_.IsOpen(), "an image opened while another is open");
    return inner_.Open(path);
  }
  int Read(std::span<std::uint8_t> buffer) override { return inner_.Read(buffer); }
  void Close() override { inner_.Close(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  std::int64_t Size() const override { return inner_.Size(); }
  bool ChangedSinceOpen() const override { return inner_.ChangedSinceOpen(); }

 private:
  MemoryImage inner_;
};

// A record as built by the sender: framing, upper-case hex, checksum, CR LF.
void CheckRecord(const std::string& r) {
  Check(r.size() == kCommandRecordLength || r.size() == kDataRecordLength,
        "a record of neither 13 nor 57 bytes");
  Check(r[0] == (r.size() == kDataRecordLength ? '*' : ':'), "a record with the wrong start");
  Check(r[r.size() - 2] == '\r' && r.back() == '\n', "a record without CR LF");
  int sum = 0;
  // Starts after the framing character and stops before CR LF, taking two digits a time: five
  // bytes in a 13-byte record, 27 in a 57-byte one. The checksum is summed too, so the low byte
  // must be zero: 00 01 01 03 adds up to 05, and the checksum FB brings it to 0x100.
  for (std::size_t i = 1; i + 2 < r.size(); i += 2) {
    for (std::size_t k = i; k < i + 2; ++k) {
      const char c = r[k];
      Check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'), "a record with a non-hex digit");
    }
    sum += HexToInt(r.substr(i, 2));
  }
  Check((sum & 0xFF) == 0, "a record with a bad checksum");
  Check(HexToInt(r.substr(1, 4)) != 0xFFFF, "a record numbered 0xFFFF");
  if (r.size() == kCommandRecordLength) {
    const int code = HexToInt(r.substr(7, 2));
    Check(r.substr(5, 2) == "01", "a command record without 01");
    Check(code == 3 || code == 6 || code == 7 || code == 8 || code == 9, "an unknown command code");
  }
}

class Session {
 public:
  Session(FuzzedDataProvider& in) : in_(in) {
    // Up to 149 bytes, six blocks of 24 and five more, so both full and partly filled last blocks
    // occur, and an empty image as well. The image is kept in image_ because CheckBlock compares
    // the sent records with it.
    const std::size_t size = in_.ConsumeIntegralInRange<std::size_t>(0, 24 * 6 + 5);
    image_ = in_.ConsumeBytesAsString(size);
    const int failRead = in_.ConsumeIntegralInRange(0, 8);
    control_ = std::make_unique<TargetControl>(
        surface_, timer_, clock_, port_,
        std::make_unique<SingleOpenImage>(image_, imageLog_, failRead));
    control_->SetPortSettings({"COM 1", 115200});
    control_->Start({});
  }

  void Run() {
    Start(in_.ConsumeIntegralInRange(0, 3));
    // Checks what Start itself sent, so the first step begins with those records already counted.
    AfterStep(false);
    while (in_.remaining_bytes() > 0) Step();
  }

 private:
  void Start(int how) {
    switch (how) {
      case 0:  // idle
        break;
      case 1:  // capturing
        control_->StartCapture();
        break;
      case 2:  // erasing, in loader mode
        Capture();
        control_->Erase(EraseKind::All);
        break;
      default:  // programming
        Capture();
        Choose("image.cry");
        Program();
        break;
    }
  }

  // Plays both sides: the capture is answered at once with loader mode under the current sequence
  // number, without waiting for a drawn event.
  void Capture() {
    control_->StartCapture();
    Answer(3, kStatusLoaderMode, 0);
  }

  void Choose(const char* path) { control_->ChooseImage(path); }

  void Program() {
    // Set back before the call, because the records sent inside it are checked afterwards from the
    // start of the image.
    blockOffset_ = 0;
    control_->StartProgramming();
  }

  void Answer(int code, int status, int seqDelta, std::string tail = {}) {
    const int seq = (Inspect(*control_).SeqNumber() + seqDelta) & 0xFFFF;
    Line(BuildResponseRecord("1234", seq, code, status) + tail);
  }

  void Line(const std::string& line) {
    // The receive thread never hands over an empty line.
    if (line.empty()) return;
    control_->ProcessReceivedLine(line);
  }

  void Step() {
    bool retransmission = false;
    switch (in_.ConsumeIntegralInRange(0, 9)) {
      case 0:
      case 1:  // anything at all
        Line(in_.ConsumeRandomLengthString(320));
        break;
      case 2: {  // a well-formed answer, maybe stale, maybe with a tail or one changed character
        const int code = in_.ConsumeIntegralInRange(0, 11);
        const int status = in_.ConsumeIntegral<std::uint16_t>();
        const int delta = in_.ConsumeIntegralInRange(-2, 1);
        std::string line = BuildResponseRecord(
            "1234", (Inspect(*control_).SeqNumber() + delta) & 0xFFFF, code, status);
        if (in_.ConsumeBool()) line += in_.ConsumeRandomLengthString(8);
        if (in_.ConsumeBool()) {
          const std::size_t at = in_.ConsumeIntegralInRange<std::size_t>(0, line.size() - 1);
          line[at] = in_.ConsumeIntegral<char>();
        }
        Line(line);
        break;
      }
      case 3:
      case 4: {  // an acknowledgement for the record sent last, clean or with a chosen status
        static constexpr int kStatuses[] = {0x4010, 0x4000, 0x4018, 0x5010, 0x4840, 0x4002, 0x0000};
        const int status =
            kStatuses[in_.ConsumeIntegralInRange<std::size_t>(0, std::size(kStatuses) - 1)];
        Answer(kResponseAck, status, 0);
        break;
      }
      case 5:
      case 6:  // the timer fires only while it is enabled
        if (Inspect(*control_).SupervisionArmed()) {
          retransmission = Inspect(*control_).SupervisionRole() == Supervision::Retransmission;
          lastFrame_.assign(Inspect(*control_).Records().LastFrame.begin(),
                            Inspect(*control_).Records().LastFrame.begin() +
                                Inspect(*control_).Records().LastFrameLength);
          control_->SupervisionExpired();
        }
        break;
      case 7:
        Click(in_.ConsumeIntegralInRange(0, 13));
        break;
      case 8:
        clock_.now = {in_.ConsumeIntegralInRange(0, 23), in_.ConsumeIntegralInRange(0, 59),
                      in_.ConsumeIntegralInRange(0, 59)};
        break;
      default:  // many lines in a row, so the logs overflow
        for (int n = in_.ConsumeIntegralInRange(0, 150); n > 0; --n) Line("x");
        break;
    }
    AfterStep(retransmission);
  }

  void Click(int which) {
    switch (which) {
      case 0:
        control_->StartCapture();
        break;
      case 1:
        control_->StopCapture();
        break;
      case 2:
        control_->Erase(EraseKind::All);
        break;
      case 3:
        control_->Erase(EraseKind::Data);
        break;
      case 4:
        control_->Erase(EraseKind::Program);
        break;
      case 5:
        control_->ResetTarget();
        break;
      case 6:
        control_->SimulateCapture();
        break;
      case 7:
        Choose("image.cry");
        break;
      case 8:
        Choose("missing.cry");
        break;
      case 9:
        control_->ChooseImage(std::nullopt);
        break;
      case 10:
        Program();
        break;
      case 11:
        control_->ClearDisplays();
        break;
      case 12:
        control_->ToggleConnection();
        break;
      default:
        port_.failOpens = in_.ConsumeIntegralInRange(0, 120);
        // The same settings again: the port reopened as a new choice reopens it.
        control_->ChangePortSettings(Inspect(*control_).Settings());
        break;
    }
  }

  void AfterStep(bool retransmission) {
    Check(surface_.memo.size() <= 101, "status log above 101 lines");
    Check(surface_.response.size() <= 101, "response log above 101 lines");
    Check(control_->ImageOpen() == imageLog_.open, "ImageOpen disagrees with the image file");
    Check(timer_.enabled == Inspect(*control_).SupervisionArmed(),
          "timer device disagrees with Timer1");
    Check(Inspect(*control_).RetryCount() >= 0 && Inspect(*control_).RetryCount() <= kMaxSends,
          "RetryCount out of range");
    Check(Inspect(*control_).SeqNumber() != 0xFFFF, "SeqNumber reached 0xFFFF");
    if (Inspect(*control_).SupervisionArmed()) {
      Check(Inspect(*control_).SupervisionRole() != Supervision::None,
            "timer enabled without a handler");
      if (Inspect(*control_).SupervisionRole() == Supervision::Retransmission)
        Check(control_->ImageOpen(), "retransmission armed without a run");
    }

    const std::size_t fresh = port_.attempts.size() - checked_;
    if (retransmission) {
      Check(fresh <= 1, "more than one record sent on one expiry");
      if (fresh == 1) {
        Check(port_.attempts.back() == lastFrame_, "a retransmission differs from the last record");
        ++resends_;
        Check(resends_ < kMaxSends, "a record sent more than ten times");
      }
    } else {
      for (; checked_ < port_.attempts.size(); ++checked_) {
        const std::string& r = port_.attempts[checked_];
        CheckRecord(r);
        resends_ = 0;
        if (r.size() == kDataRecordLength) CheckBlock(r);
      }
    }
    checked_ = port_.attempts.size();
  }

  // Fresh data records carry the image's blocks in file order, the last one
  // padded with 0xFF.
  void CheckBlock(const std::string& r) {
    std::string expected(kBlockSize, '\xFF');
    // Must come before the subtraction below, which would wrap around for an offset past the end.
    Check(blockOffset_ < image_.size(), "a data record beyond the end of the image");
    // For a 149-byte image the seventh block starts at 144 and has n = 5; the other 19 bytes of
    // expected stay 0xFF.
    const std::size_t n = std::min<std::size_t>(kBlockSize, image_.size() - blockOffset_);
    std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(blockOffset_), n, expected.begin());
    for (int i = 0; i < kBlockSize; ++i) {
      // Byte i of the block has its two digits at 5 + 2i, after the framing character and four
      // digits of sequence number. The cast to char lets 0xFF equal '\xFF' where char is signed.
      Check(static_cast<char>(HexToInt(r.substr(5 + 2 * static_cast<std::size_t>(i), 2))) ==
                expected[static_cast<std::size_t>(i)],
            "a data record that is not the next block of the image");
    }
    // A full block even after a short one: 149 bytes end at offset 168, so one more data record
    // fails the bound check above.
    blockOffset_ += kBlockSize;
  }

  FuzzedDataProvider& in_;
  FakeSurface surface_;
  FakeTimer timer_;
  FixedClock clock_;
  RecordingPort port_;
  MemoryImage::Log imageLog_;
  std::string image_;
  // Declared after the fakes it is given, so it is destroyed before them.
  std::unique_ptr<TargetControl> control_;
  std::size_t checked_ = 0;
  int resends_ = 0;
  std::size_t blockOffset_ = 0;
  std::string lastFrame_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // A new session for each input, so no state carries over and a failing input can be replayed
  // alone.
  Session(in).Run();
  return 0;
}
