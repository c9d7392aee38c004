// The window program: its command line, the application, the window until it
// is closed or a signal ends the program.
#pragma once

#ifndef CORVANE_MAY_USE_WINDOW
#error "window/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <QObject>
#include <functional>
#include <memory>

#include "window/widget_surface.h"

namespace corvane {

class TForm1;

// What a program around the window may add: the tests' driver reads the
// status log as it is written and acts on the window once it exists. The
// installed program adds nothing.
struct WindowProgramAdditions {
  WidgetSurface::StatusEcho statusEcho;  // every status-log line, from the first on
  std::function<std::unique_ptr<QObject>(TForm1& form)> attach;
};

// The whole program: its command line, the application, the window until it
// is closed or a signal ends the program; returns the exit status.
int RunWindowProgram(int argc, char** argv, const WindowProgramAdditions& additions = {});

}  // namespace corvane
