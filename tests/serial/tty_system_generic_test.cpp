// The POSIX backend with the generic calls (tty_system_generic.cpp), which a
// POSIX system without a file of its own gets: judgement by name, standard
// speeds only. Run here on Linux's pseudo-terminals.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pty_pair.h"
#include "serial/serial_port.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::PtyPair;
using testing::TempFolder;

TEST(GenericTtySystem, JudgesTheNameWhereTheLinksLead) {
  PtyPair pty;
  TempFolder folder;
  const fs::path file = folder.Path() / "ttyS0";  // a port's name, but a plain file
  std::ofstream(file) << "x";
  // Links named like ports: what they lead to decides.
  fs::create_symlink(pty.SlavePath(), folder.Path() / "ttyUSB0");
  fs::create_symlink("/dev/null", folder.Path() / "ttyUSB1");
  struct Case {
    std::string name;
    int expected;
  };
  std::vector<Case> cases = {
      {pty.SlavePath(), 0},
      {(folder.Path() / "ttyUSB0").string(), 0},
      {(folder.Path() / "ttyUSB1").string(), kErrNotSerialPort},
      {file.string(), kErrNotSerialPort},
      {folder.Path().string(), EISDIR},
      {(folder.Path() / "missing").string(), ENOENT},
  };
  // Opening these has effects of its own (a new terminal, the console taken
  // over), or they are no port: refused by name, not opened. Only those this
  // machine has: a missing one would be refused for that alone.
  for (const char* name : {"/dev/ptmx", "/dev/pts/ptmx", "/dev/tty", "/dev/console", "/dev/null",
                           "/dev/zero", "/dev/ptyp0"}) {
    std::error_code ec;
    if (fs::exists(name, ec)) cases.push_back({name, kErrNotSerialPort});
  }
  SerialPort port;
  for (const auto& c : cases) {
    EXPECT_EQ(port.Connect(c.name), c.expected) << c.name;
    EXPECT_EQ(port.IsOpen(), c.expected == 0) << c.name;
    port.CloseSocket();
  }
}

TEST(GenericTtySystem, ComNamesTheLinuxDevice) {
  PtyPair pty;
  TempFolder folder;
  fs::create_symlink(pty.SlavePath(), folder.Path() / "ttyS2");
  SerialPort port(folder.Path().string());
  ASSERT_EQ(port.Connect("COM 3"), 0);
  ASSERT_TRUE(pty.Write("via com 3\r\n"));
  EXPECT_EQ(port.RecvString(-1), "via com 3");
}

// Without a system's call for other rates a speed that has no B constant is
// refused, and the port keeps working at the speed it had.
TEST(GenericTtySystem, StandardSpeedsOnly) {
  PtyPair pty;
  SerialPort port;
  ASSERT_EQ(port.Connect(pty.SlavePath()), 0);
  for (int baud : {1200, 9600, 38400, 115200}) {
    EXPECT_EQ(port.Config(baud, 8, 'N', 0, false, false), 0) << baud;
  }
  for (int baud : {250000, 31250, 123456}) {
    EXPECT_EQ(port.Config(baud, 8, 'N', 0, false, false), EINVAL) << baud;
    EXPECT_EQ(port.ErrorText(port.LastError()), "Invalid argument") << baud;
    EXPECT_TRUE(port.IsOpen()) << baud;
  }
  ASSERT_TRUE(pty.Write("still here\r\n"));
  EXPECT_EQ(port.RecvString(-1), "still here");
  const std::string reply = "ack";
  EXPECT_EQ(port.SendBuffer(reinterpret_cast<const std::uint8_t*>(reply.data()),
                            static_cast<int>(reply.size())),
            3);
  EXPECT_EQ(pty.Read(3), reply);
}

}  // namespace
}  // namespace corvane
