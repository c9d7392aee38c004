// The programming run: the image chosen, sent block by block, retransmitted
// on silence, and ended.
#include <algorithm>

#include "control/target_control.h"

namespace corvane {

namespace {
// What the target's memory holds when erased; fills a short last block.
constexpr std::uint8_t kErasedByte = 0xFF;
}  // namespace

void TargetControl::ChooseImage(const std::optional<std::string>& path) {
  sourceFileName_.clear();
  surface_.SetText(Control::ImagePath, "");
  fileSelected_ = false;
  if (path) {
    sourceFileName_ = *path;
    fileSelected_ = true;
    UpdateControls(targetStatus_);
  }
  surface_.SetText(Control::ImagePath, sourceFileName_);
  // The bar shows the run in progress until it ends, whatever file is chosen
  // meanwhile; with no run, what it showed belonged to the file before.
  if (!imageOpen_) surface_.ShowProgress(0, 0);
}

int TargetControl::ReadBlock(std::array<std::uint8_t, kBlockSize>& block) {
  block.fill(kErasedByte);
  // Never beyond the size taken at the start: a file that grows (or a source
  // that never ends) cannot lengthen the run.
  const std::int64_t left = ImageSize() - bytesRead_;
  if (left <= 0) return 0;
  const int wanted = static_cast<int>(std::min<std::int64_t>(left, kBlockSize));
  const int got =
      image_->Read(std::span<std::uint8_t>(block.data(), static_cast<std::size_t>(wanted)));
  // Short of what the size promised: the file was cut while it was being sent.
  if (got != wanted) return -1;
  bytesRead_ += got;
  return got;
}

std::int64_t TargetControl::ImageSize() const { return std::max<std::int64_t>(image_->Size(), 0); }

void TargetControl::CloseImage() {
  if (imageOpen_ || image_->IsOpen()) image_->Close();
  imageOpen_ = false;
}

void TargetControl::EndRun(RunOutcome outcome) {
  const bool running = imageOpen_;
  CloseImage();
  if (running) surface_.RunEnded(outcome);
}

void TargetControl::AbortForFile() {
  DisarmSupervision();
  Status("Error accessing file " + sourceFileName_);
  Status("  Programming Aborted");
  surface_.SetTitle(kTitle);
  EndRun(RunOutcome::FileError);
  FinishProgramming();
}

void TargetControl::StartProgramming() {
  // A run still in progress is abandoned: its image is closed before the new
  // one opens, and it ends as an abort.
  EndRun(RunOutcome::Aborted);
  records_.SeqNumber = 0;
  TakeOver(Supervision::Retransmission);
  timer_.SetEnabled(false);
  timerEnabled_ = false;
  timerHandler_ = Supervision::Retransmission;
  timer_.SetInterval(kRetransmitIntervalMs);

  const ImageFile::OpenResult opened = image_->Open(sourceFileName_);
  if (opened.status == ImageFile::OpenStatus::CannotOpen) {
    Status("File " + sourceFileName_ + " not found");
    if (!opened.reason.empty()) Status("  " + opened.reason);
    surface_.RunEnded(RunOutcome::FileError);
  } else if (opened.status == ImageFile::OpenStatus::NotRegularFile) {
    Status("Error accessing file " + sourceFileName_);
    Status("  Not a regular file");
    surface_.RunEnded(RunOutcome::FileError);
  } else {
    imageOpen_ = true;
    bytesRead_ = 0;
    blocksAcked_ = 0;
    std::array<std::uint8_t, kBlockSize> block;
    if (ReadBlock(block) > 0) {
      Status("Programming from " + sourceFileName_);
      surface_.ShowProgress(0, BlocksTotal());
      SendDataRecord(block);
      timer_.SetEnabled(true);
      timerEnabled_ = true;
      retryCount_ = 0;
      DisableTargetCommands();
    } else {
      // An empty file and one that cannot be read are the same to the operator.
      Status("Error accessing file " + sourceFileName_);
      EndRun(RunOutcome::FileError);
    }
  }
  surface_.SetTitle(kTitle);
}

bool TargetControl::SendNextBlock() {
  std::array<std::uint8_t, kBlockSize> block;
  const int got = ReadBlock(block);
  if (got == 0) return false;
  if (got < 0) {
    AbortForFile();
    return true;
  }
  SendDataRecord(block);
  ArmSupervision(Supervision::Retransmission, kRetransmitIntervalMs);
  retryCount_ = 0;
  return true;
}

void TargetControl::Retransmit() {
  DisarmSupervision();
  ++retryCount_;
  if (retryCount_ < kMaxSends) {
    // The very bytes sent before: same number, same checksum.
    Send(records_.Last());
    ArmSupervision(Supervision::Retransmission, kRetransmitIntervalMs);
    return;
  }
  EndRunTimedOut();
}

void TargetControl::EndRunTimedOut() {
  Status("FAILED - Comms Timeout Error");
  surface_.SetTitle(kTitleTimeout);
  UpdateControls(targetStatus_);
  EndRun(RunOutcome::TimedOut);
}

void TargetControl::FinishProgramming() {
  surface_.SetTitle(kTitle);
  CloseImage();
  UpdateControls(targetStatus_);
}

}  // namespace corvane
