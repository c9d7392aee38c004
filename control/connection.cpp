// The port's connection: opened with the operator's settings, opened again,
// closed, and lost when its device goes.
#include "control/target_control.h"

namespace corvane {

// The decision rests on this thread's own results: the receive thread's
// failures on a closed port must not make a good open look failed.
bool TargetControl::TryOpenPort(int& reason) {
  port_.Connect(settings_.name);
  const int connectError = port_.LastError();
  port_.Config(settings_.baud, 8, 'N', 0, false, false);
  const int configError = port_.LastError();
  reason = connectError != 0 ? connectError : configError;
  // Opened but not configured: closed again, so the caption and the port agree
  // and nothing is sent on a line with the wrong settings.
  if (connectError == 0 && configError != 0) port_.CloseSocket();
  return configError == 0;
}

void TargetControl::ReportOpenResult(bool opened, int reason) {
  const std::string& name = settings_.name;
  portOpen_ = opened;
  ConnectOutcome outcome{opened, name, {}, {}};
  if (!opened) {
    outcome.reason = port_.ErrorText(reason);
    outcome.advice = port_.OpenAdvice(name, reason);
    Status("Could not open Comm Port " + name);
    Status("  " + outcome.reason);
    for (const std::string& line : outcome.advice) Status("  " + line);
    surface_.SetText(Control::Connection, "Connect");
  } else {
    Status("Port " + name + " open");
    surface_.SetText(Control::Connection, "Disconnect");
  }
  surface_.ConnectEnded(outcome);
}

void TargetControl::OpenPort() {
  int reason = 0;
  const bool opened = TryOpenPort(reason);
  ReportOpenResult(opened, reason);
}

void TargetControl::ChangePortSettings(PortSettings settings) {
  settings_ = std::move(settings);
  ReopenPort();
}

void TargetControl::ReopenPort() {
  int reason = 0;
  bool opened = false;
  for (int attempt = 0; attempt <= kReopenRetries && !opened; ++attempt) {
    port_.CloseSocket();
    opened = TryOpenPort(reason);
  }
  ReportOpenResult(opened, reason);
}

void TargetControl::ToggleConnection() {
  if (portOpen_) {
    port_.CloseSocket();
    portOpen_ = false;
    Status("Comm Port Closed");
    surface_.SetText(Control::Connection, "Connect");
  } else {
    ReopenPort();
  }
}

void TargetControl::PortVanished() {
  port_.CloseSocket();
  portOpen_ = false;
  Status("Comm Port Closed");
  Status("  Device disconnected");
  surface_.SetText(Control::Connection, "Connect");
  if (imageOpen_) {
    // Nothing can be acknowledged any more: waiting out the nine resends
    // would only delay the same verdict, and it must never read as success.
    DisarmSupervision();
    EndRunTimedOut();
  }
}

}  // namespace corvane
