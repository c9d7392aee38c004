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
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough for a loaded machine; a wait that succeeds ends at once.
constexpr auto kDeadline = 10s;

std::string Text(const DeviceWatch::Change& c) { return (c.appeared ? "+" : "-") + c.port; }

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
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  DeviceWatchStart started = WatchFolder(folder.string());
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

  // What is no device is left out: a file, a folder, a link to nothing, a
  // link under a dot name (as udev makes it before its rename).
  std::filesystem::create_directory(folder + "/sub");
  { std::ofstream(folder + "/notes.txt") << "x"; }
  std::filesystem::create_symlink(root_ / "nothing", folder + "/dangling");
  Link(folder + "/.#usb-B", other_);
  // udev's rename into place: the device appears under its name.
  std::filesystem::rename(folder + "/.#usb-B", folder + "/usb-B");
  EXPECT_EQ(Changes(watch, 1), std::vector<std::string>{"+" + folder + "/usb-B"});

  std::filesystem::remove(folder + "/usb-A");
  EXPECT_EQ(Changes(watch, 1), std::vector<std::string>{"-" + folder + "/usb-A"});

  // Another adapter under the same name, replaced in one rename: gone, then
  // there again, even if nothing was seen in between.
  Link(folder + "/.#usb-B", device_);
  std::filesystem::rename(folder + "/.#usb-B", folder + "/usb-B");
  EXPECT_EQ(Changes(watch, 2),
            (std::vector<std::string>{"-" + folder + "/usb-B", "+" + folder + "/usb-B"}));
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
