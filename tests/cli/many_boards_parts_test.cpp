// The parts corvane-flash uses for several boards at once and the station:
// SHA-256 of the image, the image held in memory, the shared console's
// prefixed lines and progress block, and the JSON and readable records.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/json_report.h"
#include "cli/memory_image_file.h"
#include "cli/progress_block.h"
#include "cli/sha256.h"
#include "cli/shared_console.h"
#include "cli/station.h"

namespace corvane::flash {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// FIPS 180-4's examples, and the lengths around the padding's edge (55, 56
// and 64 bytes), whose digests sha256sum gives.
TEST(Sha256, KnownDigests) {
  struct Case {
    std::string text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sha256Hex(Bytes(c.text)), c.digest) << c.text.size() << " bytes";
  }
}

// Given in pieces of any size, the digest is the same.
TEST(Sha256, PiecesGiveTheSameDigest) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text.push_back(static_cast<char>(i * 7));
  const std::string whole = Sha256Hex(Bytes(text));
  for (const std::size_t piece : {1u, 3u, 63u, 64u, 65u, 999u}) {
    Sha256 sha;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      sha.Update(Bytes(text.substr(at, piece)));
    }
    std::string hex;
    for (const std::uint8_t b : sha.Finish()) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", b);
      hex += two;
    }
    EXPECT_EQ(hex, whole) << "pieces of " << piece;
  }
}

class ImageOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // Random: two test processes may run at once, and a thread's id can be
    // the same in both (it is under qemu-user).
    folder_ = std::filesystem::temp_directory_path() /
              ("corvane-image-" + std::to_string(std::random_device{}()) + "-" +
               std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path folder_;
};

// Read once, the image is what every board gets, whatever the file does later.
TEST_F(ImageOnDisk, ReadOnceIntoMemoryAndServedFromThere) {
  const std::string path = Write("image.cry", std::string(100, 'x') + "end");
  const LoadedImage loaded = LoadImage(path, 1024);
  ASSERT_TRUE(loaded.bytes) << loaded.problem;
  Write("image.cry", "changed");
  MemoryImageFile image(loaded.bytes);
  EXPECT_EQ(image.Size(), -1) << "not open";
  ASSERT_EQ(image.Open("whatever").status, ImageFile::OpenStatus::Opened);
  EXPECT_EQ(image.Size(), 103);
  EXPECT_FALSE(image.ChangedSinceOpen());
  std::uint8_t block[24];
  std::string read;
  for (int n; (n = image.Read(block)) > 0;) read.append(reinterpret_cast<char*>(block), n);
  EXPECT_EQ(read, std::string(100, 'x') + "end");
  // Opened again, from the front.
  image.Close();
  EXPECT_FALSE(image.IsOpen());
  EXPECT_EQ(image.Read(block), -1);
  ASSERT_EQ(image.Open("whatever").status, ImageFile::OpenStatus::Opened);
  EXPECT_EQ(image.Read(block), 24);
  EXPECT_EQ(block[0], 'x');
}

TEST_F(ImageOnDisk, WhatCannotBeHeldSaysWhy) {
  struct Case {
    std::string path;
    const char* problem;
  };
  const Case cases[] = {
      {Write("empty.cry", ""), "the file is empty"},
      {folder_.string(), "not a regular file"},
      {Write("large.cry", std::string(2 * 1024 * 1024 + 1, 'x')),
       "larger than the 2 MiB a station holds in memory"},
  };
  for (const Case& c : cases) {
    const LoadedImage loaded = LoadImage(c.path, 2 * 1024 * 1024);
    EXPECT_FALSE(loaded.bytes) << c.path;
    EXPECT_EQ(loaded.problem, c.problem) << c.path;
  }
  EXPECT_FALSE(LoadImage((folder_ / "missing.cry").string(), 1024).bytes);
}

TEST(ProgressBlock, RedrawsInPlaceAndMakesWayForLines) {
  ProgressBlock block;
  EXPECT_EQ(block.Erase(), "") << "nothing drawn, nothing to take away";
  EXPECT_EQ(block.Draw({"[A] 1", "[B] 2"}), "[A] 1\x1b[K\n[B] 2\x1b[K\n");
  // Over the two rows drawn: up two lines, each row cleared to its end.
  EXPECT_EQ(block.Draw({"[A] 3", "[B] 4"}), "\x1b[2A\r[A] 3\x1b[K\n[B] 4\x1b[K\n");
  // A row fewer: what the last one left is cleared.
  EXPECT_EQ(block.Draw({"[B] 5"}), "\x1b[2A\r[B] 5\x1b[K\n\x1b[J");
  EXPECT_EQ(block.Erase(), "\x1b[1A\r\x1b[J");
  EXPECT_EQ(block.Height(), 0u);
  EXPECT_EQ(block.Draw({"[B] 6"}), "[B] 6\x1b[K\n") << "drawn afresh below the line written";
}

// A row never wraps: a name too long loses its front, the figures stay.
TEST(ProgressBlock, RowsFitTheTerminal) {
  const std::string figures = "  812/2731 blocks   29%  11.2 KB/s  0:02:51 left";  // 48
  const std::string name = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";
  EXPECT_EQ(ProgressRow("COM3", figures, 80), "[COM3]" + figures);
  EXPECT_EQ(ProgressRow(name, figures, std::nullopt), "[" + name + "]" + figures);
  // 79 columns: the name's last 28 characters.
  EXPECT_EQ(ProgressRow(name, figures, 80), "[\u2026USB_UART_A10K1234-if00-port0]" + figures);
  EXPECT_EQ(ProgressRow(name, figures, 20), "[/dev/serial/by-id/");
  // Characters, not bytes, count.
  EXPECT_EQ(ProgressRow("caf\u00e9-\u00e9\u00e9\u00e9\u00e9\u00e9", "  1", 12),
            "[\u2026\u00e9\u00e9\u00e9\u00e9\u00e9]  1");
}

// What a shared console wrote, through a real stream.
class Written {
 public:
  Written() : file_(std::tmpfile()) {}
  ~Written() {
    if (file_ != nullptr) std::fclose(file_);
  }
  std::FILE* File() const { return file_; }
  std::vector<std::string> Lines() const {
    std::fflush(file_);
    std::rewind(file_);
    std::vector<std::string> lines;
    std::string line;
    for (int c; (c = std::fgetc(file_)) != EOF;) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line.push_back(static_cast<char>(c));
      }
    }
    return lines;
  }

 private:
  std::FILE* file_;
};

// Sessions on their threads write at once: every line arrives whole, with its
// board's name in front, in each board's own order.
TEST(SharedConsole, EveryLineWholeWithItsBoardsNameInFront) {
  Written status;
  Written log;
  Written errors;
  ASSERT_NE(status.File(), nullptr);
  constexpr int kBoards = 8;
  constexpr int kLines = 200;
  {
    SharedStreams streams;
    streams.status = status.File();
    streams.log = log.File();
    streams.errors = errors.File();
    SharedConsole console(streams, SharedConsole::Rows::Kept);
    std::vector<std::thread> threads;
    for (int b = 0; b < kBoards; ++b) {
      threads.emplace_back([&console, b] {
        const auto board = console.Board("COM" + std::to_string(b));
        for (int i = 0; i < kLines; ++i) {
          board->LogLine(Log::StatusLog, "line " + std::to_string(i) + " of a status log");
          board->LogLine(Log::ResponseLog, "!1234");  // not shown without --verbose
        }
        board->Error("could not open the port");
      });
    }
    for (std::thread& t : threads) t.join();
  }
  const std::vector<std::string> lines = status.Lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kBoards * kLines));
  std::vector<int> next(kBoards, 0);
  for (const std::string& line : lines) {
    int board = -1;
    int number = -1;
    char rest[64] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "[COM%d] line %d of a %63[a-z ]", &board, &number, rest), 3)
        << line;
    ASSERT_GE(board, 0);
    EXPECT_EQ(number, next[static_cast<std::size_t>(board)]++) << line;
    EXPECT_STREQ(rest, "status log") << line;
  }
  EXPECT_EQ(log.Lines().size(), static_cast<std::size_t>(2 * kBoards * kLines));
  EXPECT_EQ(log.Lines().front().rfind("[COM", 0), 0u) << log.Lines().front();
  EXPECT_NE(log.Lines().front().find("] 20"), std::string::npos) << "the time stamp follows";
  const std::vector<std::string> errs = errors.Lines();
  EXPECT_EQ(std::set<std::string>(errs.begin(), errs.end()).size(),
            static_cast<std::size_t>(kBoards));
  EXPECT_EQ(errs.front().substr(errs.front().find(']')),
            "] corvane-flash: could not open the port");
}

// A station's boards come and go all day while others write and the block is
// drawn: every line stays whole and each row goes with its board. (The
// ThreadSanitizer build sees the board map and the block shared here.)
TEST(SharedConsole, BoardsComeAndGoWhileOthersWrite) {
  Written status;
  Written screen;
  constexpr int kThreads = 4;
  constexpr int kBoardsEach = 50;
  {
    SharedStreams streams;
    streams.status = status.File();
    streams.progress = screen.File();
    SharedConsole console(streams, SharedConsole::Rows::Dropped);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&console, t] {
        for (int b = 0; b < kBoardsEach; ++b) {
          const auto board = console.Board("T" + std::to_string(t) + "B" + std::to_string(b));
          board->LogLine(Log::StatusLog, "Port open");
          board->Progress(0, 2);
          board->Progress(2, 2);
          board->LogLine(Log::StatusLog, "Programming Complete");
        }
      });
    }
    for (std::thread& t : threads) t.join();
  }
  const std::vector<std::string> lines = status.Lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 * kThreads * kBoardsEach));
  for (const std::string& line : lines) {
    const bool whole = line.ends_with("] Port open") || line.ends_with("] Programming Complete");
    EXPECT_TRUE(line.starts_with("[T") && whole) << line;
  }
}

// A name a folder gave (it may hold anything) never acts on the terminal.
TEST(SharedConsole, ANameIsSafeOnATerminal) {
  Written status;
  {
    SharedStreams streams;
    streams.status = status.File();
    streams.statusIsTerminal = true;
    SharedConsole console(streams, SharedConsole::Rows::Dropped);
    console.Board("evil\x1b[2J")->LogLine(Log::StatusLog, "Port open");
    console.Status("Station: ready");
  }
  EXPECT_EQ(status.Lines(),
            (std::vector<std::string>{"[evil\u241b[2J] Port open", "Station: ready"}));
}

// The progress block of all boards: drawn by its own thread, the last state
// always shown, a line on the same terminal written above it.
TEST(SharedConsole, OneProgressBlockForAllBoards) {
  Written screen;
  {
    SharedStreams streams;
    streams.status = screen.File();
    streams.statusIsTerminal = true;
    streams.progress = screen.File();
    SharedConsole console(streams, SharedConsole::Rows::Kept);
    const auto a = console.Board("A");
    const auto b = console.Board("B");
    a->Progress(0, 0);  // before a run: no row
    a->Progress(0, 10);
    b->Progress(0, 4);
    for (int i = 1; i <= 10; ++i) a->Progress(i, 10);
    a->LogLine(Log::StatusLog, "Programming Complete");
    b->Progress(4, 4);
  }
  std::string all;
  for (const std::string& line : screen.Lines()) all += line + "\n";
  // The final block: each board's last figures, in the order made.
  const std::size_t last = all.rfind("[A]");
  ASSERT_NE(last, std::string::npos) << all;
  EXPECT_EQ(all.substr(last, 22), "[A]  10/10 blocks  100") << all;
  EXPECT_NE(all.find("[B]  4/4 blocks  100", last), std::string::npos) << all;
  EXPECT_NE(all.find("[A] Programming Complete\n"), std::string::npos) << all;
}

TEST(BoardsJson, EveryBoardInOrderAndTheFirstFailure) {
  Report complete;
  complete.targetId = "1234";
  complete.status = "4010";
  complete.blocks = 42;
  complete.bytes = 1000;
  complete.seconds = 0.5;
  Report silent;
  silent.outcome = Outcome::NotCaptured;
  silent.reason = "the target was not captured within 1 s";
  silent.seconds = 1;
  Report aborted = complete;
  aborted.outcome = Outcome::TargetError;
  aborted.reason = "ERROR - Error during Programming: record checksum error";
  const std::vector<BoardReport> boards = {
      {"/dev/ttyUSB1", complete}, {"/dev/ttyUSB0", silent}, {"COM 3", aborted}};
  EXPECT_EQ(FirstFailure(boards), Outcome::NotCaptured);
  EXPECT_EQ(FirstFailure({boards[0]}), Outcome::Complete);
  EXPECT_EQ(FirstFailure({boards[2], boards[1]}), Outcome::TargetError);
  EXPECT_EQ(BoardsJson(boards),
            "{\"outcome\": \"not-captured\", \"boards\": ["
            "{\"port\": \"/dev/ttyUSB1\", \"outcome\": \"complete\", \"target_id\": \"1234\", "
            "\"status\": \"4010\", \"blocks\": 42, \"bytes\": 1000, \"seconds\": 0.500000}, "
            "{\"port\": \"/dev/ttyUSB0\", \"outcome\": \"not-captured\", "
            "\"reason\": \"the target was not captured within 1 s\", \"target_id\": null, "
            "\"status\": null, \"blocks\": 0, \"bytes\": 0, \"seconds\": 1.000000}, "
            "{\"port\": \"COM 3\", \"outcome\": \"target-error\", "
            "\"reason\": \"ERROR - Error during Programming: record checksum error\", "
            "\"target_id\": \"1234\", \"status\": \"4010\", \"blocks\": 42, \"bytes\": 1000, "
            "\"seconds\": 0.500000}]}");
}

TEST(StationRecord, JsonAndReadable) {
  Report r;
  r.targetId = "1234";
  r.status = "4010";
  r.blocks = 2731;
  r.bytes = 65536;
  r.seconds = 21.305117;
  const BoardReport board{"/dev/serial/by-id/usb-FTDI_A1-if00-port0", r};
  EXPECT_EQ(StationRecordJson("2026-12-24T11:30:02+00:00", board, "ab12"),
            "{\"time\": \"2026-12-24T11:30:02+00:00\", \"port\": "
            "\"/dev/serial/by-id/usb-FTDI_A1-if00-port0\", \"outcome\": \"complete\", "
            "\"target_id\": \"1234\", \"status\": \"4010\", \"blocks\": 2731, \"bytes\": 65536, "
            "\"seconds\": 21.305117, \"image_sha256\": \"ab12\"}");
  EXPECT_EQ(StationRecordLine("2026-12-24T11:30:02+00:00", board, false),
            "2026-12-24T11:30:02+00:00 /dev/serial/by-id/usb-FTDI_A1-if00-port0 complete, "
            "target 1234, status 4010, 2731 blocks, 65536 bytes, 21.3 s");
  Report none;
  none.outcome = Outcome::Interrupted;
  EXPECT_EQ(StationRecordLine("T", {"a\x1b", none}, true),
            "T a\u241b interrupted, target none, status none, 0 blocks, 0 bytes, 0.0 s");
  none.reason = "Interrupted by SIGHUP\x1b";
  EXPECT_EQ(StationRecordLine("T", {"a", none}, true),
            "T a interrupted, target none, status none, 0 blocks, 0 bytes, 0.0 s "
            "(Interrupted by SIGHUP\u241b)");
  EXPECT_EQ(StationSummary(3, 1), "3 complete, 1 failed");
}

}  // namespace
}  // namespace corvane::flash
