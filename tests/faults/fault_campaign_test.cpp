// Whole programming runs through the real port and receive thread against the
// simulated target, with the answers spoiled on the way: the image must arrive
// byte-exact, and no block may go out more often than the silences call for.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fault_relay.h"
#include "link_rig.h"
#include "tests/support/control_inspector.h"
#include "tests/support/files.h"
#include "tests/tools/target_process.h"

namespace corvane::testing {
namespace {

class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("corvane-faults-") + info->test_suite_name() + "-" +
                       info->name() + "-" + std::to_string(::getpid());
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string MakeImage(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::string WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The image as the target stores it: whole blocks, the last one padded with 0xFF.
std::string AsProgrammed(const std::string& image) {
  std::string padded = image;
  padded.resize((image.size() + kBlockSize - 1) / kBlockSize * kBlockSize, '\xFF');
  return padded;
}

std::string Describe(const std::map<std::string, int>& faults) {
  std::ostringstream text;
  for (const auto& [name, n] : faults) text << name << " " << n << "; ";
  return text.str();
}

struct CampaignCase {
  const char* name;
  FaultMix mix;                     // spoiled on the way by the relay
  std::vector<std::string> target;  // injected by the target itself
  std::size_t imageSize;
};

std::ostream& operator<<(std::ostream& out, const CampaignCase& c) { return out << c.name; }

class FaultCampaign : public ::testing::TestWithParam<CampaignCase> {};

TEST_P(FaultCampaign, ImageArrivesWholeWithNoSendBeyondTheSilences) {
  const CampaignCase& c = GetParam();
  TempDir dir;
  const std::string image = MakeImage(c.imageSize, c.mix.seed);
  const std::string imagePath = WriteFile(dir / "image.cry", image);
  std::vector<std::string> args = {"--output", dir / "programmed.bin"};
  args.insert(args.end(), c.target.begin(), c.target.end());
  TargetProcess target(args);
  ASSERT_TRUE(target.Started()) << target.err;

  LinkRig rig;
  FaultRelay relay(target.SlavePath(), c.mix, rig.mutex, rig.changed);
  ASSERT_TRUE(relay.Ready());
  rig.Start(relay.PortPath());
  ASSERT_TRUE(rig.StatusHas("Port " + relay.PortPath() + " open"));
  ASSERT_TRUE(rig.Capture());

  relay.Arm();
  rig.Program(imagePath);
  ASSERT_TRUE(rig.Control().ImageOpen());
  ASSERT_TRUE(rig.Pump([&] { return rig.RunEnded(); }, &relay.counts))
      << "run did not end; status log ends with " << rig.surface.memo.back();
  ASSERT_EQ(rig.Outcome(), RunOutcome::Complete);
  ASSERT_TRUE(rig.StatusHas("Programming Complete"));
  EXPECT_FALSE(rig.Control().ImageOpen());

  // Every record handed to the port has crossed the wire before its counts are read.
  std::map<int, int> sends;
  {
    std::unique_lock lock(rig.mutex);
    ASSERT_TRUE(
        rig.changed.wait_for(lock, 10s, [&] { return relay.counts.records == rig.Sends(); }))
        << relay.counts.records << " records on the wire, " << rig.Sends() << " sent";
    sends = relay.counts.dataSends;
    std::cout << "[ faults   ] " << c.name << ": " << Describe(relay.counts.faults) << "silences "
              << rig.programExpiries << "\n";
  }

  const int blocks = static_cast<int>((image.size() + kBlockSize - 1) / kBlockSize);
  ASSERT_EQ(static_cast<int>(sends.size()), blocks);
  for (const auto& [seq, n] : sends) {
    ASSERT_GE(seq, 1);
    ASSERT_LE(seq, blocks);
    const auto silences = rig.expiries.find(seq);
    EXPECT_EQ(n, 1 + (silences == rig.expiries.end() ? 0 : silences->second))
        << "block " << seq << " sent " << n << " times";
  }
  if (c.mix.drop + c.mix.badChecksum + c.mix.stale + c.mix.hold > 0) {
    EXPECT_GT(rig.programExpiries, 0) << "the mix spoiled nothing";
  }

  EXPECT_EQ(ReadFile(dir / "programmed.bin"), AsProgrammed(image));
  rig.StopReception();
  EXPECT_EQ(target.Stop().exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, FaultCampaign,
    ::testing::Values(
        // The campaign's mix, seeded so the run is the same every time.
        CampaignCase{"mixed",
                     {.drop = 0.10,
                      .badChecksum = 0.05,
                      .stale = 0.03,
                      .hold = 0.03,
                      .split = 0.10,
                      .garbage = 0.05,
                      .duplicate = 0.03,
                      .seed = 20240611},
                     {},
                     20 * 1024 + 5},
        CampaignCase{"dropped", {.drop = 0.10, .seed = 7}, {}, 6 * 1024},
        CampaignCase{"bad_checksum", {.badChecksum = 0.05, .seed = 11}, {}, 6 * 1024},
        CampaignCase{"stale_and_bursts", {.stale = 0.05, .hold = 0.05, .seed = 13}, {}, 6 * 1024},
        CampaignCase{"split_garbage_duplicates",
                     {.split = 0.5, .garbage = 0.2, .duplicate = 0.1, .seed = 17},
                     {},
                     6 * 1024},
        // The target's own faults, the relay only counting.
        CampaignCase{"target_faults",
                     {},
                     {"--silent", "5", "--bad-checksum", "9", "--stale-sequence", "13", "--burst",
                      "17", "--garbage", "21", "--long-line", "25", "--split", "3"},
                     40 * kBlockSize + 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The device goes away in the middle of a run: the run fails by its timeout,
// nothing spins, and once a device appears under the same name again the
// utility reconnects and programs it.
enum class Vanish { ClosedByTarget, TargetKilled };

const char* Name(Vanish way) {
  return way == Vanish::ClosedByTarget ? "ClosedByTarget" : "TargetKilled";
}
std::ostream& operator<<(std::ostream& out, Vanish way) { return out << Name(way); }

class DeviceVanishes : public ::testing::TestWithParam<Vanish> {};

TEST_P(DeviceVanishes, RunTimesOutNothingSpinsAndReconnectWorks) {
  TempDir dir;
  const std::string link = dir / "ttyTARGET";
  const std::string image = MakeImage(30 * kBlockSize, 3);
  const std::string imagePath = WriteFile(dir / "image.cry", image);
  constexpr int kBlocksBeforeVanishing = 8;

  auto target = std::make_unique<TargetProcess>(std::vector<std::string>{
      "--link", link, "--output", dir / "first.bin", "--close-after",
      std::to_string(GetParam() == Vanish::ClosedByTarget ? kBlocksBeforeVanishing : 1000)});
  ASSERT_TRUE(target->Started()) << target->err;

  LinkRig rig;
  rig.Start(link);
  ASSERT_TRUE(rig.StatusHas("Port " + link + " open"));
  ASSERT_TRUE(rig.Capture());
  rig.Program(imagePath);

  if (GetParam() == Vanish::TargetKilled) {
    // Acknowledged blocks are written before their answer goes out.
    ASSERT_TRUE(rig.Pump(
        [&] { return ReadFile(dir / "first.bin").size() >= kBlocksBeforeVanishing * kBlockSize; }));
    target->Stop(SIGKILL);
  }
  ASSERT_TRUE(rig.Pump([&] { return rig.RunEnded(); }))
      << "run did not end; status log ends with " << rig.surface.memo.back();
  EXPECT_EQ(rig.Outcome(), RunOutcome::TimedOut);
  EXPECT_TRUE(rig.StatusHas("FAILED - Comms Timeout Error"));
  EXPECT_EQ(rig.surface.title, "Corvane ");
  EXPECT_FALSE(rig.Control().ImageOpen());
  EXPECT_FALSE(Inspect(rig.Control()).SupervisionArmed());
  // The record last sent went out ten times: once and nine times again.
  ASSERT_FALSE(rig.expiries.empty());
  EXPECT_EQ(rig.expiries.rbegin()->second, kMaxSends);

  // What was acknowledged arrived, in order.
  const std::string first = ReadFile(dir / "first.bin");
  EXPECT_GE(first.size(), kBlocksBeforeVanishing * kBlockSize);
  EXPECT_EQ(first, image.substr(0, first.size()));

  // A reader spinning on the gone device would use a whole core here.
  const auto cpuBefore = ProcessCpuTime();
  const auto wallBefore = std::chrono::steady_clock::now();
  EXPECT_FALSE(rig.Pump([] { return false; }, nullptr, 1s));  // nothing arrives
  const auto cpu = ProcessCpuTime() - cpuBefore;
  const auto wall = std::chrono::steady_clock::now() - wallBefore;
  EXPECT_LT(cpu * 4, wall) << "CPU " << cpu.count() << " us while the device is gone";

  // A new device under the same name.
  target->Stop();
  std::error_code ec;
  std::filesystem::remove(link, ec);  // a killed target leaves its link behind
  target = std::make_unique<TargetProcess>(
      std::vector<std::string>{"--link", link, "--output", dir / "second.bin"});
  ASSERT_TRUE(target->Started()) << target->err;
  rig.surface.memo.clear();
  rig.Control().ToggleConnection();  // Disconnect
  EXPECT_TRUE(rig.StatusHas("Comm Port Closed"));
  rig.Control().ToggleConnection();  // Connect
  ASSERT_TRUE(rig.StatusHas("Port " + link + " open")) << rig.surface.memo.back();
  ASSERT_TRUE(rig.Capture());
  rig.Program(imagePath);
  ASSERT_TRUE(rig.Pump([&] { return rig.RunEnded(); }));
  EXPECT_EQ(rig.Outcome(), RunOutcome::Complete);
  EXPECT_TRUE(rig.StatusHas("Programming Complete"));
  EXPECT_EQ(ReadFile(dir / "second.bin"), image);
  rig.StopReception();
}

INSTANTIATE_TEST_SUITE_P(Ways, DeviceVanishes,
                         ::testing::Values(Vanish::ClosedByTarget, Vanish::TargetKilled),
                         [](const auto& info) { return std::string(Name(info.param)); });

}  // namespace
}  // namespace corvane::testing
