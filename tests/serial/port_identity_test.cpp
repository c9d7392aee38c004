// A port name's device and judgement, found without opening anything: every
// name of one device gives the same device, whatever leads there.
#include "serial/port_identity.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pty_pair.h"

namespace corvane {
namespace {

using testing::PtyPair;
using testing::TempFolder;

TEST(PortIdentity, EveryNameOfOneDeviceIsThatDevice) {
  PtyPair board;
  PtyPair other;
  TempFolder folder;
  namespace fs = std::filesystem;
  fs::create_symlink(board.SlavePath(), folder / "by-id");
  fs::create_symlink(folder / "by-id", folder / "by-path");
  fs::create_symlink("/dev/null", folder / "null");
  // The link is made before its target exists, which a symbolic link allows; the file is written
  // just below, so the name resolves by the time it is identified.
  fs::create_symlink(folder / "notes", folder / "to-a-file");
  { std::ofstream(folder / "notes") << "x"; }
  // "COM 1" in a device folder of the test's own.
  fs::create_directory(folder / "dev");
  // COM numbers count from 1 and ttyS numbers from 0, so "COM 1" has to be found as ttyS0 here.
  fs::create_symlink(board.SlavePath(), folder / "dev/ttyS0");

  const std::string boardDevice = IdentifyPort(board.SlavePath()).device;
  // An empty device would let the link cases below match without any device having been found.
  ASSERT_FALSE(boardDevice.empty());
  const std::string nullDevice = IdentifyPort("/dev/null").device;
  struct Case {
    const char* what;
    std::string name;
    std::string device;
    // 0 with an empty reason when the port is accepted, otherwise an errno value or
    // kErrNotSerialPort. A refusal can still carry a device, as /dev/null does.
    int refusal;
    const char* reason;
  };
  const std::vector<Case> cases{
      {"a link", folder / "by-id", boardDevice, 0, ""},
      {"a link to the link", folder / "by-path", boardDevice, 0, ""},
      {"another device", other.SlavePath(), IdentifyPort(other.SlavePath()).device, 0, ""},
      {"a device that is no terminal", folder / "null", nullDevice, kErrNotSerialPort,
       "Not a serial port"},
      {"a file behind a link", folder / "to-a-file", "", kErrNotSerialPort, "Not a serial port"},
      {"a folder", folder / "dev", "", EISDIR, "Is a directory"},
      {"nothing there", folder / "missing", "", ENOENT, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PortIdentity identity = IdentifyPort(c.name);
    EXPECT_EQ(identity.device, c.device);
    EXPECT_EQ(identity.refusal, c.refusal);
    EXPECT_EQ(identity.reason, c.reason);
  }
  EXPECT_NE(nullDevice, "");
  EXPECT_NE(nullDevice, boardDevice);
  // The "another device" case compares IdentifyPort with itself, so only this line shows that two
  // terminals are told apart.
  EXPECT_NE(IdentifyPort(other.SlavePath()).device, boardDevice);
  // The second argument is the folder searched for ttyS0, whose link then leads to the board's
  // terminal.
  EXPECT_EQ(IdentifyPort("COM 1", (folder / "dev")).device, boardDevice);
}

}  // namespace
}  // namespace corvane
