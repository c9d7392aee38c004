// corvane-test-window: the window program as installed, with the driver that
// lets tests and scripts work it from outside through stdin and stdout.

#include <memory>

#include "tests/window/driver/window_driver.h"
#include "window/window_program.h"

int main(int argc, char** argv) {
  corvane::WindowProgramAdditions additions;
  additions.statusEcho = corvane::WindowDriver::EchoStatus;
  additions.attach = [](corvane::TForm1& form) -> std::unique_ptr<QObject> {
    return std::make_unique<corvane::WindowDriver>(form);
  };
  return corvane::RunWindowProgram(argc, argv, additions);
}
