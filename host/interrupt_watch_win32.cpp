// Ctrl-C, Ctrl-Break and closing the console, through the console's control
// handler, which runs on a thread of its own.
#include <windows.h>

#include <csignal>
#include <utility>

#include "host/interrupt_watch.h"

namespace corvane {

namespace {

InterruptWatch* g_watch = nullptr;

// Each event as the signal a POSIX program would be sent for it.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (g_watch == nullptr) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
      g_watch->Deliver(SIGINT);
      return TRUE;
    case CTRL_BREAK_EVENT:
      g_watch->Deliver(SIGBREAK);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      g_watch->Deliver(SIGTERM);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

std::string InterruptWatch::SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "Ctrl-C";
    case SIGBREAK:
      return "Ctrl-Break";
    case SIGTERM:
      return "closing the console";
    default:
      return "signal " + std::to_string(signal);
  }
}

void InterruptWatch::EndAtOnce(int status) {
  static const char kText[] = "Interrupted\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), kText, sizeof kText - 1, &written, nullptr);
  ExitProcess(static_cast<UINT>(status));
}

InterruptWatch::InterruptWatch(Reaction onInterrupt) : onInterrupt_(std::move(onInterrupt)) {
  g_watch = this;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  g_watch = nullptr;
  if (againThread_.joinable()) againThread_.join();
}

}  // namespace corvane
