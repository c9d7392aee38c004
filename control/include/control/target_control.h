// TargetControl: every handler of the operator's commands and of the target's
// answers, and the supervision timer's roles, behind the interfaces it is given.
#pragma once

#ifndef CORVANE_MAY_USE_CONTROL
#error "control/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "control/image_file.h"
#include "control/operator_surface.h"
#include "control/serial_link.h"
#include "protocol/outgoing_records.h"

namespace corvane {

// What the one supervision timer is armed for: the handler its expiry calls.
enum class Supervision {
  None,
  CaptureRepeat,   // RepeatCapture, every 500 ms
  EraseWatchdog,   // EraseTimedOut, 20 s after an erase
  Retransmission,  // Retransmit, 2 s after a data record
};

inline constexpr int kCaptureIntervalMs = 500;
inline constexpr int kEraseWatchdogMs = 20000;
inline constexpr int kRetransmitIntervalMs = 2000;
inline constexpr int kMaxSends = 10;        // one send and nine retransmissions
inline constexpr int kReopenRetries = 100;  // after the first attempt

inline constexpr char kTitleStart[] = "Corvane Utility";
inline constexpr char kTitle[] = "Corvane";
inline constexpr char kTitleTimeout[] = "Corvane ";

// The command record an erase sends; its answer carries the same code.
int EraseCommand(EraseKind kind);

// Every operator-facing handler and the supervision timer's roles. Runs on the
// window thread only; reaches the window, the timer, the clock and the port
// through the interfaces it is given.
class TargetControl {
 public:
  TargetControl(OperatorSurface& surface, TimerDevice& timer, Clock& clock, SerialLink& port,
                std::unique_ptr<ImageFile> image);

  // Start-up in its order; startReception runs where the receive thread starts.
  void Start(const std::function<void()>& startReception);
  // Clears the two logs; the bar only when no run is in progress.
  void ClearDisplays();

  // Programming run. The operator's choice of image: its path, or nothing
  // when the choice was cancelled.
  void ChooseImage(const std::optional<std::string>& path);
  void StartProgramming();
  // A run is in progress: its image is open.
  bool ImageOpen() const { return imageOpen_; }

  // Received lines.
  void ProcessReceivedLine(std::string_view line);
  // The last response record accepted, as the target sent it.
  struct Answer {
    int count = 0;  // accepted so far
    int code = -1;
    std::string targetId;
    std::string status;
  };
  const Answer& LastAnswer() const { return lastAnswer_; }
  // The status word of the last accepted answer: a front end's record says
  // why a run failed by its error bits.
  int TargetStatus() const { return targetStatus_; }

  // Target commands and capture.
  void StartCapture();
  void StopCapture();
  void Erase(EraseKind kind);
  void ResetTarget();
  void SimulateCapture();

  // Port connection. The settings are the operator's choice: each open uses
  // the settings last given.
  void SetPortSettings(PortSettings settings) { settings_ = std::move(settings); }
  // New settings, applied at once: the port is opened again with them.
  void ChangePortSettings(PortSettings settings);
  void OpenPort();
  // Disconnect while the port is open, Connect otherwise.
  void ToggleConnection();
  bool PortOpen() const { return portOpen_; }
  // The receive thread saw the device hang up (unplugged): the port is closed
  // and the operator told, and a run in progress fails as its last silence
  // would. Pressing Connect opens the port again.
  void PortVanished();

  // Expiry of the supervision timer: calls whichever handler armed it last.
  void SupervisionExpired();

 private:
  // What tests read of the state, and the numbering they set up.
  friend class TargetControlInspector;

  // Control states.
  void UpdateControls(int status);
  void DisableTargetCommands();

  // False when the file is exhausted, i.e. its size taken at the start has
  // been sent. A read error, or a file that ends before that size, ends the
  // run here with its own lines and also returns true: the caller has nothing
  // left to do.
  bool SendNextBlock();
  void Retransmit();
  void FinishProgramming();

  void HandleResponse(std::string_view line);
  void WriteTargetReport(std::string_view line);
  void WriteStatusFlags(int status);

  void RepeatCapture();
  void EraseTimedOut();

  // Up to kReopenRetries more attempts after the first.
  void ReopenPort();

  void ArmSupervision(Supervision handler, int intervalMs);
  void DisarmSupervision();
  void Status(const std::string& line);
  // Builds the record and hands it to the port; whether its bytes left the
  // machine is not looked at.
  void SendCommand(int code);
  void SendDataRecord(std::span<const std::uint8_t, kBlockSize> block);
  void Send(std::span<const std::uint8_t> record);
  // A command takes the one timer for its own supervision: whatever capture
  // or erase held it has ended.
  void TakeOver(Supervision role);
  // How the answer of the given code and status ended the supervision that
  // was armed before it (role): told to the front end.
  void AnswerEnded(Supervision role, int code, int status);
  void HandleAcknowledgement(std::string_view line);
  void CloseImage();
  // Ends the run because the image could not be read as it was at the start.
  void AbortForFile();
  // Ends the run in progress, if there is one: its image is closed and the
  // front end told how it ended.
  void EndRun(RunOutcome outcome);
  // The end of a run whose target has stopped answering.
  void EndRunTimedOut();
  // The end of a run that the target's answer decided: its report, then the end.
  void EndRunWithReport(std::string_view line, RunOutcome outcome);
  // Ends a run whose supervision something else has taken: an answer to
  // another command (whose report follows), or a capture started during it.
  void EndRunSupervisionLost(std::optional<std::string_view> answer);
  // The next block, padded; bytes read, 0 once the size taken at the start has
  // been read, -1 on a read error or when the file ends before that size.
  int ReadBlock(std::array<std::uint8_t, kBlockSize>& block);
  // The open image's size in bytes, as the file had it when the run opened it.
  std::int64_t ImageSize() const;
  // Blocks in the image, from that size.
  std::int64_t BlocksTotal() const { return (ImageSize() + kBlockSize - 1) / kBlockSize; }
  void ReportOpenResult(bool opened, int reason);
  bool TryOpenPort(int& reason);

  OperatorSurface& surface_;
  TimerDevice& timer_;
  Clock& clock_;
  SerialLink& port_;
  std::unique_ptr<ImageFile> image_;
  RecordBuilder records_;

  Supervision timerHandler_ = Supervision::None;
  bool timerEnabled_ = false;
  int targetStatus_ = 0;
  Answer lastAnswer_;
  PortSettings settings_{"COM 1", 115200};
  bool portOpen_ = false;
  EraseKind eraseKind_ = EraseKind::All;  // of the erase last sent
  std::string sourceFileName_;
  bool fileSelected_ = false;
  bool imageOpen_ = false;
  int retryCount_ = 0;
  std::int64_t bytesRead_ = 0;  // of the image, in this run
  std::int64_t blocksAcked_ = 0;
};

}  // namespace corvane
