// One QApplication for every test of the executable.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv) {
  // Test discovery runs the executable outside ctest's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  // Run with accessibility on (tests/window/tools/corvane-a11y-session), every test
  // runs with it on: the bridge comes up over the bus a moment after start.
  if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")) {
    QElapsedTimer waited;
    waited.start();
    while (!QAccessible::isActive() && waited.elapsed() < 20'000) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (!QAccessible::isActive()) {
      std::fprintf(stderr, "accessibility asked for but not on after 20 s\n");
      return 1;
    }
  }
  return RUN_ALL_TESTS();
}
