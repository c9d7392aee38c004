// Ctrl-C, Ctrl-Break and closing the console, through the console's control
// handler, which runs on a thread of its own.
#include <windows.h>

#include <utility>

#include "host/interrupt_watch.h"

namespace corvane {

namespace {

InterruptWatch* g_watch = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (g_watch == nullptr) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      g_watch->Deliver();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void InterruptWatch::EndAtOnce() {
  static const char kText[] = "Interrupted\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), kText, sizeof kText - 1, &written, nullptr);
  ExitProcess(130);
}

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : onInterrupt_(std::move(onInterrupt)) {
  g_watch = this;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  g_watch = nullptr;
}

}  // namespace corvane
