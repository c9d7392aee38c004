// The device watch: what it reports as devices come and go, on Linux in a
// folder of links to pseudo-terminals (character devices, as udev's links
// lead to), on Windows (under Wine) in the registry's list of COM ports.

#include "host/device_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough for a loaded machine; a wait that succeeds ends at once.
constexpr auto kDeadline = 10s;

// "+PATH" or "-PATH", and why it is no port, if it is none.
std::string Text(const DeviceWatch::Change& c) {
  return (c.appeared ? "+" : "-") + c.port + (c.notPort.empty() ? "" : " (" + c.notPort + ")");
}

// The changes reported until want of them have come (in order), or by the
// deadline. Only the ports that pass keep are counted.
std::vector<std::string> Changes(
    DeviceWatch& watch, std::size_t want,
    const std::function<bool(const std::string&)>& keep = [](const std::string&) { return true; }) {
  std::vector<std::string> seen;
  const auto deadline = Clock::now() + kDeadline;
  while (seen.size() < want && Clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    for (const DeviceWatch::Change& c : watch.Wait(left)) {
      if (keep(c.port)) seen.push_back(Text(c));
    }
  }
  return seen;
}

TEST(DeviceWatch, WakeEndsTheWaitFromAnotherThread) {
#ifdef _WIN32
  DeviceWatchStart started = WatchSystemPorts();
#else
  // A folder of its own: in a shared one (/tmp) other programs' files come
  // and go, and a wait that should be empty is not.
  std::string folder = (std::filesystem::temp_directory_path() / "corvane-watch-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  struct Removed {
    std::string path;
    ~Removed() { std::filesystem::remove_all(path); }
  } removed{folder};
  DeviceWatchStart started = WatchFolder(folder);
#endif
  ASSERT_TRUE(started.watch) << started.error;
  (void)started.watch->Wait(0ms);  // whatever is there already
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    (void)started.watch->Wait(std::nullopt);
    returned = true;
  });
  started.watch->Wake();
  waiter.join();
  EXPECT_TRUE(returned);
  // A wake with nobody waiting ends the next wait at once.
  started.watch->Wake();
  const auto before = Clock::now();
  EXPECT_TRUE(started.watch->Wait(std::nullopt).empty());
  EXPECT_LT(Clock::now() - before, kDeadline);
}

#ifndef _WIN32

// A pseudo-terminal's slave: a character device that stays while the test runs.
class Device {
 public:
  Device() {
    char name[256];
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = name;
  }
  ~Device() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  const std::string& Path() const { return path_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

class FolderWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvane-watch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ASSERT_FALSE(device_.Path().empty());
    ASSERT_FALSE(other_.Path().empty());
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void Link(const std::filesystem::path& at, const Device& to) {
    std::filesystem::create_symlink(to.Path(), at);
  }

  std::filesystem::path root_;
  Device device_;
  Device other_;
};

TEST_F(FolderWatchTest, ReportsDevicesThereAtTheStartThenEachThatComesAndGoes) {
  const std::string folder = (root_ / "by-id").string();
  std::filesystem::create_directory(folder);
  Link(folder + "/usb-A", device_);
  DeviceWatchStart started = WatchFolder(folder);
  ASSERT_TRUE(started.watch) << started.error;
  DeviceWatch& watch = *started.watch;
  EXPECT_EQ(Changes(watch, 1), std::vector<std::string>{"+" + folder + "/usb-A"});

  // A link to nothing and a link under a dot name (as udev makes it before
  // its rename) are left out; what is no serial port is told as such.
  std::filesystem::create_directory(folder + "/sub");
  { std::ofstream(folder + "/notes.txt") << "x"; }
  std::filesystem::create_symlink(root_ / "nothing", folder + "/dangling");
  Link(folder + "/.#usb-B", other_);
  // udev's rename into place: the device appears under its name.
  std::filesystem::rename(folder + "/.#usb-B", folder + "/usb-B");
  std::vector<std::string> seen = Changes(watch, 3);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"+" + folder + "/notes.txt (Not a serial port)",
                                            "+" + folder + "/sub (Is a directory)",
                                            "+" + folder + "/usb-B"}));

  std::filesystem::remove(folder + "/usb-A");
  EXPECT_EQ(Changes(watch, 1), std::vector<std::string>{"-" + folder + "/usb-A"});

  // Another adapter under the same name, replaced in one rename: gone, then
  // there again, even if nothing was seen in between.
  Link(folder + "/.#usb-B", device_);
  std::filesystem::rename(folder + "/.#usb-B", folder + "/usb-B");
  EXPECT_EQ(Changes(watch, 2),
            (std::vector<std::string>{"-" + folder + "/usb-B", "+" + folder + "/usb-B"}));
}

// What each name leads to: every name of one device tells the same device,
// and a name that is no serial port says why.
TEST_F(FolderWatchTest, EachNameTellsItsDeviceOrWhyItIsNoPort) {
  const std::string folder = (root_ / "by-id").string();
  std::filesystem::create_directory(folder);
  { std::ofstream(root_ / "file") << "x"; }
  struct Case {
    const char* name;
    std::string to;
    const char* notPort;
  };
  const std::vector<Case> cases{
      {"usb-A", device_.Path(), ""},
      {"usb-A-again", device_.Path(), ""},
      {"usb-B", other_.Path(), ""},
      {"null", "/dev/null", "Not a serial port"},
      {"to-a-file", (root_ / "file").string(), "Not a serial port"},
  };
  for (const Case& c : cases) std::filesystem::create_symlink(c.to, folder + "/" + c.name);
  DeviceWatchStart started = WatchFolder(folder);
  ASSERT_TRUE(started.watch) << started.error;
  std::map<std::string, DeviceWatch::Change> told;
  for (const auto deadline = Clock::now() + kDeadline;
       told.size() < cases.size() && Clock::now() < deadline;) {
    for (const DeviceWatch::Change& c : started.watch->Wait(kDeadline)) told[c.port] = c;
  }
  ASSERT_EQ(told.size(), cases.size());
  const auto deviceOf = [&](const char* name) { return told[folder + "/" + name].device; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DeviceWatch::Change& change = told[folder + "/" + c.name];
    EXPECT_TRUE(change.appeared);
    EXPECT_EQ(change.notPort, c.notPort);
  }
  EXPECT_FALSE(deviceOf("usb-A").empty());
  EXPECT_EQ(deviceOf("usb-A-again"), deviceOf("usb-A"));
  EXPECT_NE(deviceOf("usb-B"), deviceOf("usb-A"));
  EXPECT_NE(deviceOf("null"), deviceOf("usb-A"));
  EXPECT_EQ(deviceOf("to-a-file"), "") << "a file is no device";
}

// What happens to the entries between two waits arrives as one batch of
// events: an entry only touched (udev refreshing a link, a chmod) has not
// gone, one deleted and made anew has, whatever followed, and of a batch
// every one gone comes first (a device number one adapter frees, the next
// may take).
TEST_F(FolderWatchTest, ABatchOfEventsTellsWhatWentAndCameOnly) {
  namespace fs = std::filesystem;
  const std::string folder = (root_ / "by-id").string();
  const auto touch = [](const std::string& path) {
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  struct Case {
    const char* what;
    std::function<void(const std::string&)> act;
    std::vector<std::string> told;  // names, "+" or "-" in front, in order
  };
  const std::vector<Case> cases{
      {"a link refreshed", [&](const std::string& f) { touch(f + "/usb-A"); }, {}},
      {"a file's mode changed",
       [](const std::string& f) { fs::permissions(f + "/notes", fs::perms::owner_read); },
       {}},
      {"deleted and made anew, then refreshed",
       [&](const std::string& f) {
         fs::remove(f + "/usb-A");
         Link(f + "/usb-A", other_);
         touch(f + "/usb-A");
       },
       {"-usb-A", "+usb-A"}},
      {"one gone and another come",
       [&](const std::string& f) {
         fs::remove(f + "/usb-A");
         Link(f + "/a-new", device_);
       },
       {"-usb-A", "+a-new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directory(folder);
    Link(folder + "/usb-A", device_);
    { std::ofstream(folder + "/notes") << "x"; }
    DeviceWatchStart started = WatchFolder(folder);
    ASSERT_TRUE(started.watch) << started.error;
    DeviceWatch& watch = *started.watch;
    ASSERT_EQ(Changes(watch, 2).size(), 2u);
    c.act(folder);
    // Told after the rest of the batch: what came before it is all there is.
    Link(folder + "/zz-marker", other_);
    std::vector<std::string> told;
    for (const std::string& change : Changes(watch, c.told.size() + 1)) {
      if (change.find("zz-marker") == std::string::npos) {
        told.push_back(change.substr(0, 1) + fs::path(change.substr(1)).filename().string());
      }
    }
    EXPECT_EQ(told, c.told);
  }
}

// /dev/serial/by-id exists only while an adapter is plugged in: a folder that
// is not there yet is waited for, however deep, and one that goes is waited
// for again.
TEST_F(FolderWatchTest, AFolderNotThereYetIsWaitedForAndAgainOnceItGoes) {
  const std::filesystem::path folder = root_ / "serial" / "by-id";
  DeviceWatchStart started = WatchFolder(folder.string());
  ASSERT_TRUE(started.watch) << started.error;
  DeviceWatch& watch = *started.watch;
  EXPECT_TRUE(watch.Wait(0ms).empty());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first made" : "made again");
    std::filesystem::create_directory(root_ / "serial");
    std::filesystem::create_directory(folder);
    Link(folder / "usb-A", device_);
    EXPECT_EQ(Changes(watch, 1), std::vector<std::string>{"+" + (folder / "usb-A").string()});
    std::filesystem::remove_all(root_ / "serial");
    EXPECT_EQ(Changes(watch, 1), std::vector<std::string>{"-" + (folder / "usb-A").string()});
  }
}

TEST_F(FolderWatchTest, ADeviceNodeInTheFolderCountsAsWellAsALink) {
  // A hard link to the pseudo-terminal's node cannot be made across file
  // systems; the folder is /dev/pts itself, whose nodes are devices.
  DeviceWatchStart started = WatchFolder("/dev/pts/");
  ASSERT_TRUE(started.watch) << started.error;
  const std::vector<DeviceWatch::Change> first = started.watch->Wait(kDeadline);
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](const DeviceWatch::Change& c) {
    return c.appeared && c.port == device_.Path();
  })) << "the path is named from the folder as given, without its slash";
}

TEST_F(FolderWatchTest, WhatCannotBeWatchedSaysWhy) {
  { std::ofstream(root_ / "file") << "x"; }
  const DeviceWatchStart file = WatchFolder((root_ / "file").string());
  EXPECT_FALSE(file.watch);
  EXPECT_EQ(file.error, "not a folder");
  EXPECT_EQ(SystemPortsWatched(), "/dev/serial/by-id");
}

#else

// Under Wine (and on Windows run as an administrator) the test adds a COM
// port of its own to the registry's list and takes it away again.
TEST(SerialCommWatch, ReportsAComPortAddedToTheRegistryAndTakenAway) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  const LONG created =
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                      REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key, &disposition);
  if (created == ERROR_ACCESS_DENIED) GTEST_SKIP() << "the registry's SERIALCOMM is not writable";
  ASSERT_EQ(created, ERROR_SUCCESS);
  DeviceWatchStart started = WatchSystemPorts();
  ASSERT_TRUE(started.watch) << started.error;
  DeviceWatch& watch = *started.watch;
  (void)watch.Wait(0ms);  // the ports there already
  const auto ours = [](const std::string& port) { return port == "COM207"; };
  const char kName[] = "\\Device\\CorvaneTest207";
  const char kPort[] = "COM207";
  ASSERT_EQ(
      RegSetValueExA(key, kName, 0, REG_SZ, reinterpret_cast<const BYTE*>(kPort), sizeof kPort),
      ERROR_SUCCESS);
  EXPECT_EQ(Changes(watch, 1, ours), std::vector<std::string>{"+COM207"});
  ASSERT_EQ(RegDeleteValueA(key, kName), ERROR_SUCCESS);
  EXPECT_EQ(Changes(watch, 1, ours), std::vector<std::string>{"-COM207"});
  RegCloseKey(key);
}

TEST(SerialCommWatch, AFolderIsNotWatchedOnWindows) {
  const DeviceWatchStart started = WatchFolder("C:\\");
  EXPECT_FALSE(started.watch);
  EXPECT_NE(started.error.find("Linux"), std::string::npos) << started.error;
}

#endif

}  // namespace
}  // namespace corvane
