// The image as the handlers find it on disk: only a regular file is read,
// never blocking on what a path names; the size taken at the start bounds the
// run, and a file that ends early or changes never ends "Programming Complete".

#include "host/disk_image_file.h"

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "tests/control/control_fixture.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 11 + 5) & 0xFF);
  return bytes;
}

class DiskImageFileTest : public ControlTest {
 protected:
  // Captured, with the file chosen: Program PIC is next.
  void ReadyFor(const std::string& path) {
    StartUp();
    Capture();
    Choose(path);
  }
  std::string Sent() const {
    std::string bytes;
    for (const std::string& record : port.sent) bytes += Decode(record).block;
    return bytes;
  }
};

#ifndef _WIN32
// Runs action on a thread of its own. Should it not return in time (an open
// waiting for a FIFO's writer), release() frees it, so a regression fails
// the test instead of hanging it. True when it returned in time.
bool ReturnsInTime(const std::function<void()>& action, const std::function<void()>& release) {
  std::promise<void> returned;
  std::future<void> done = returned.get_future();
  std::thread worker([&] {
    action();
    returned.set_value();
  });
  const bool inTime = done.wait_for(10s) == std::future_status::ready;
  if (!inTime) release();
  worker.join();
  return inTime;
}

// What the operator might choose that is not a regular file.
struct Special {
  const char* name;
  std::function<std::string(const std::filesystem::path& dir)> make;  // its path
};

const std::vector<Special>& Specials() {
  static const std::vector<Special> specials{
      {"fifo",
       [](const std::filesystem::path& dir) {
         const std::string path = (dir / "fifo.cry").string();
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return path;
       }},
      {"link to /dev/zero",
       [](const std::filesystem::path& dir) {
         const std::filesystem::path link = dir / "zero.cry";
         std::filesystem::create_symlink("/dev/zero", link);
         return link.string();
       }},
      {"device", [](const std::filesystem::path&) { return std::string("/dev/null"); }},
      {"directory", [](const std::filesystem::path& dir) { return dir.string(); }},
      {"socket",
       [](const std::filesystem::path& dir) {
         const std::string path = (dir / "socket.cry").string();
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         EXPECT_LT(path.size(), sizeof address.sun_path);
         path.copy(address.sun_path, sizeof address.sun_path - 1);
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(fd);  // the socket file stays
         return path;
       }},
  };
  return specials;
}

// Frees an open() that waits for a FIFO's writer.
void ReleaseFifo(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

TEST_F(DiskImageFileTest, OnlyARegularFileIsOpened) {
  WriteImage(Pattern(30));
  for (const Special& special : Specials()) {
    SCOPED_TRACE(special.name);
    const std::string path = special.make(dir);
    DiskImageFile image;
    ImageFile::OpenResult result;
    ASSERT_TRUE(ReturnsInTime([&] { result = image.Open(path); }, [&] { ReleaseFifo(path); }))
        << "open blocked";
    EXPECT_EQ(result.status, ImageFile::OpenStatus::NotRegularFile);
    EXPECT_FALSE(image.IsOpen());
  }
  DiskImageFile image;
  const std::filesystem::path link = dir / "link.cry";
  std::filesystem::create_symlink(dir / "image.cry", link);
  ASSERT_EQ(image.Open(link.string()).status, ImageFile::OpenStatus::Opened) << "links followed";
  EXPECT_EQ(image.Size(), 30);
  std::array<std::uint8_t, 24> block{};
  EXPECT_EQ(image.Read(block), 24);
  EXPECT_EQ(image.Read(block), 6);
  EXPECT_EQ(image.Read(block), 0);
  EXPECT_FALSE(image.ChangedSinceOpen());
  // The descriptor stays blocking for reads once judged.
  image.Close();
  EXPECT_FALSE(image.IsOpen());
  EXPECT_EQ(image.Size(), -1);
}

TEST_F(DiskImageFileTest, WhatIsNotARegularFileIsRefusedAndNothingIsSent) {
  WriteImage("x");  // makes the test's folder
  for (const Special& special : Specials()) {
    SCOPED_TRACE(special.name);
    const std::string path = special.make(dir);
    ReadyFor(path);
    ASSERT_TRUE(ReturnsInTime([&] { control->StartProgramming(); }, [&] { ReleaseFifo(path); }))
        << "Program PIC blocked";
    EXPECT_EQ(surface.memo,
              (std::vector<std::string>{"Error accessing file " + path, "  Not a regular file"}));
    EXPECT_TRUE(port.sent.empty());
    EXPECT_FALSE(timer.enabled);
    EXPECT_FALSE(control->ImageOpen());
    EXPECT_EQ(surface.outcomes, std::vector<RunOutcome>{RunOutcome::FileError});
    EXPECT_EQ(surface.title, "Corvane");
    EXPECT_TRUE(surface.Enabled(Control::ProgramTarget)) << "the buttons stay as they were";
    surface.outcomes.clear();
  }
}
#endif

TEST_F(DiskImageFileTest, TheReasonAFileWasNotOpenedIsGiven) {
  WriteImage("x");  // makes the test's folder
  const std::string missing = (dir / "missing.cry").string();
  struct Case {
    std::string path;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases{
      {missing, {"File " + missing + " not found", "  No such file or directory"}},
      {"", {"File  not found", "  No such file or directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ReadyFor(c.path);
    control->StartProgramming();
    ExpectStatusLines(surface.memo, c.lines);
    EXPECT_TRUE(port.sent.empty());
    EXPECT_EQ(surface.outcomes, std::vector<RunOutcome>{RunOutcome::FileError});
    surface.outcomes.clear();
  }
}

// Run as root, a file without permissions is still readable: the refusal is
// injected where the file is opened.
TEST_F(DiskImageFileTest, AnUnreadableFileGivesTheSystemsReason) {
  MemoryImage::Log log;
  log.openFailure = ImageFile::OpenResult{ImageFile::OpenStatus::CannotOpen, "Permission denied"};
  Make(std::make_unique<MemoryImage>(Pattern(48), log));
  ReadyFor("locked.cry");
  control->StartProgramming();
  EXPECT_EQ(surface.memo,
            (std::vector<std::string>{"File locked.cry not found", "  Permission denied"}));
  EXPECT_TRUE(port.sent.empty());
  EXPECT_FALSE(control->ImageOpen());
  EXPECT_EQ(surface.outcomes, std::vector<RunOutcome>{RunOutcome::FileError});
}

// Cut between two blocks, at a block's edge or inside one, or changed in
// place: what is there is never sent as if it were the file the run started
// with, and the run never completes.
TEST_F(DiskImageFileTest, AFileCutOrChangedDuringTheRunIsAborted) {
  const auto cutTo = [](std::uintmax_t size) {
    return [size](const std::string& path) { std::filesystem::resize_file(path, size); };
  };
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;
    std::size_t recordsSent;  // each acknowledged, before the abort
  };
  const std::vector<Case> cases{
      {"cut to nothing", cutTo(0), 1},
      {"cut after block 1", cutTo(24), 1},
      {"cut inside block 2", cutTo(30), 1},
      {"cut after block 2", cutTo(48), 2},
      {"rewritten in place",
       [](const std::string& path) {
         std::fstream(path, std::ios::in | std::ios::out | std::ios::binary).put('\x55');
         std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + 5s);
       },
       3},
      // Merely touched: the same bytes, only the sub-second part of its time
      // moved. Still a change: the target may not hold what the file holds.
      {"touched within the second",
       [](const std::string& path) {
         const auto t = std::filesystem::last_write_time(path);
         const auto second = std::chrono::floor<std::chrono::seconds>(t);
         std::filesystem::last_write_time(path, t - second < 900ms ? t + 1us : t - 1us);
       },
       3},
      // Never read beyond the size taken at the start.
      {"grown",
       [](const std::string& path) {
         std::ofstream(path, std::ios::app | std::ios::binary) << "more";
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteImage(Pattern(72));
    ReadyFor(path);
    control->StartProgramming();
    c.change(path);
    for (std::size_t acks = 0; acks < c.recordsSent; ++acks) Answer(4, 0x4010);
    EXPECT_EQ(port.sent.size(), c.recordsSent);
    EXPECT_EQ(Sent(), Pattern(72).substr(0, 24 * c.recordsSent));
    EXPECT_EQ(surface.memo,
              (std::vector<std::string>{"Programming from " + path, "Error accessing file " + path,
                                        "  Programming Aborted"}));
    EXPECT_EQ(surface.outcomes, std::vector<RunOutcome>{RunOutcome::FileError});
    EXPECT_FALSE(control->ImageOpen());
    EXPECT_FALSE(timer.enabled);
    EXPECT_EQ(surface.title, "Corvane");
    EXPECT_TRUE(surface.Enabled(Control::ProgramTarget));
    surface.outcomes.clear();
  }
}

#ifndef _WIN32
// (Windows refuses to replace a file that is open.)
TEST_F(DiskImageFileTest, AFileReplacedByNameDuringTheRunDoesNotConcernIt) {
  const std::string image = Pattern(72);
  const std::string path = WriteImage(image);
  ReadyFor(path);
  control->StartProgramming();
  std::filesystem::rename(WriteImage(Pattern(100).substr(50), "other.cry"), path);
  for (int n = 0; n < 3; ++n) Answer(4, 0x4010);
  EXPECT_EQ(Sent(), image);
  EXPECT_EQ(surface.memo[1], "Programming Complete");
  EXPECT_EQ(surface.outcomes, std::vector<RunOutcome>{RunOutcome::Complete});
}
#endif

}  // namespace
}  // namespace corvane::testing
