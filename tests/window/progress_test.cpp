// ProgressBar1: how far a run is, with the rate and time left of the whole
// run, and where a run that failed stopped.

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <variant>

#include "protocol/outgoing_records.h"
#include "protocol/response_records.h"
#include "window/run_progress.h"
#include "window_testing.h"

namespace corvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

// One event the bar is told of, at a time in milliseconds after the first.
struct Shown {
  std::int64_t atMs;
  std::int64_t done, total;
};
struct Ended {
  RunOutcome outcome;
};
using Event = std::variant<Shown, Ended>;

struct BarCase {
  const char* what;
  std::vector<Event> events;
  int value;    // -1: empty
  int maximum;  // ignored when empty
  const char* text;
};

void PrintTo(const BarCase& c, std::ostream* os) { *os << c.what; }

// A steady run: block n acknowledged at n * ms.
std::vector<Event> Steady(std::int64_t acks, std::int64_t total, int ms) {
  std::vector<Event> events{Shown{0, 0, total}};
  for (std::int64_t n = 1; n <= acks; ++n)
    events.push_back(Shown{static_cast<int>(n * ms), n, total});
  return events;
}

std::vector<Event> Then(std::vector<Event> events, std::initializer_list<Event> more) {
  events.insert(events.end(), more);
  return events;
}

class BarTest : public ::testing::TestWithParam<BarCase> {};

TEST_P(BarTest, ValueAndText) {
  const BarCase& c = GetParam();
  QProgressBar bar;
  Clock::time_point now{};
  RunProgress progress(bar, [&now] { return now; });
  for (const Event& event : c.events) {
    if (const auto* shown = std::get_if<Shown>(&event)) {
      now = Clock::time_point{} + std::chrono::milliseconds(shown->atMs);
      progress.Show(shown->done, shown->total);
    } else {
      progress.Ended(std::get<Ended>(event).outcome);
    }
  }
  if (c.value < 0) {
    EXPECT_LT(bar.value(), bar.minimum());
  } else {
    EXPECT_EQ(bar.value(), c.value);
    EXPECT_EQ(bar.maximum(), c.maximum);
  }
  EXPECT_EQ(bar.text().toStdString(), c.text);
}

// 24 bytes every 8 ms: 3.0 KB/s.
INSTANTIATE_TEST_SUITE_P(
    Runs, BarTest,
    ::testing::Values(
        BarCase{"EmptyBeforeAnyRun", {}, -1, 0, ""},
        BarCase{"Start", Steady(0, 2731, 8), 0, 2731, "0 / 2731 blocks"},
        BarCase{"Middle", Steady(1203, 2731, 8), 1203, 2731,
                "1203 / 2731 blocks, 3.0 KB/s, 0:12 left"},
        // The time left to the nearest second: 1375 and 1340 blocks at 10 ms.
        BarCase{"RoundsUpFromHalfASecond", Steady(5, 1380, 10), 5, 1380,
                "5 / 1380 blocks, 2.4 KB/s, 0:14 left"},
        BarCase{"RoundsDownBelowHalfASecond", Steady(5, 1345, 10), 5, 1345,
                "5 / 1345 blocks, 2.4 KB/s, 0:13 left"},
        BarCase{"LastAck", Steady(40, 40, 8), 40, 40, "40 / 40 blocks, 3.0 KB/s, 0:00 left"},
        BarCase{"Complete", Then(Steady(40, 40, 8), {Ended{RunOutcome::Complete}}), 40, 40,
                "40 / 40 blocks, complete"},
        BarCase{"TimedOut", Then(Steady(1203, 2731, 8), {Ended{RunOutcome::TimedOut}}), 1203, 2731,
                "stopped at 1203 / 2731"},
        BarCase{"Aborted", Then(Steady(7, 40, 8), {Ended{RunOutcome::TargetError}}), 7, 40,
                "stopped at 7 / 40"},
        BarCase{"FileChangedAtTheEnd", Then(Steady(40, 40, 8), {Ended{RunOutcome::FileError}}), 40,
                40, "stopped at 40 / 40"},
        BarCase{"StoppedBeforeTheFirstAck", Then(Steady(0, 40, 8), {Ended{RunOutcome::TimedOut}}),
                0, 40, "stopped at 0 / 40"},
        BarCase{"ClearedAfterARun", Then(Steady(7, 40, 8), {Shown{100, 0, 0}}), -1, 0, ""},
        BarCase{"ClearedAfterAStop",
                Then(Steady(7, 40, 8), {Ended{RunOutcome::TimedOut}, Shown{100, 0, 0}}), -1, 0, ""},
        // "File … not found": no block went out, so nothing of an earlier run stays.
        BarCase{
            "RefusedAfterARun",
            Then(Steady(40, 40, 8), {Ended{RunOutcome::Complete}, Ended{RunOutcome::FileError}}),
            -1, 0, ""},
        BarCase{"ANewRunStartsAtZero",
                Then(Steady(7, 40, 8), {Ended{RunOutcome::TimedOut}, Shown{500, 0, 90}}), 0, 90,
                "0 / 90 blocks"},
        // The rate of the new run is its own: the pause between the runs is not in it.
        BarCase{"ANewRunMeasuresAfresh",
                Then(Steady(7, 40, 8), {Shown{60000, 0, 10}, Shown{60008, 1, 10}}), 1, 10,
                "1 / 10 blocks, 3.0 KB/s, 0:00 left"},
        // More blocks than a bar's int range holds: the bar steps in larger units.
        BarCase{"HugeImage",
                {Shown{0, 0, 6'000'000'000}, Shown{24'000'000'000, 3'000'000'000, 6'000'000'000}},
                1'000'000'000,
                2'000'000'000,
                "3000000000 / 6000000000 blocks, 3.0 KB/s, 6666:40:00 left"}),
    [](const auto& info) { return std::string(info.param.what); });

// The figures are the whole run's so far: one slow answer among fast ones
// moves them a little, not to the slow answer's own rate.
TEST(BarRunFiguresTest, OneSlowAnswerDoesNotMakeTheFiguresJump) {
  QProgressBar bar;
  Clock::time_point now{};
  RunProgress progress(bar, [&now] { return now; });
  progress.Show(0, 1000);
  for (int n = 1; n <= 100; ++n) {
    now += std::chrono::milliseconds(8);
    progress.Show(n, 1000);
  }
  EXPECT_TRUE(bar.text().contains("3.0 KB/s")) << bar.text().toStdString();
  now += std::chrono::milliseconds(80);  // ten times as long
  progress.Show(101, 1000);
  const QString text = bar.text();
  const qsizetype comma = text.indexOf(u',');
  const double rate = text.mid(comma + 2, text.indexOf(u' ', comma + 2) - comma - 2).toDouble();
  EXPECT_GT(rate, 1.5) << text.toStdString();  // the slow answer alone: 0.3 KB/s
  EXPECT_LT(rate, 3.0) << text.toStdString();
}

// The bar over the real window and port: the control tells it of the run
// through the surface.
class WindowRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form()));
    bar = window.Find<QProgressBar>("ProgressBar1");
  }
  TForm1& form() { return *window.form; }
  void Click(const char* name) { window.Find<QPushButton>(name)->click(); }
  void Answer(int seq, int code, int status) {
    ASSERT_TRUE(pty.Write(BuildResponseRecord("1234", seq, code, status) + "\r\n"));
  }
  void Capture() { window.Capture(pty); }
  void Choose(int bytes) {
    window.ChooseImage((images.Path() / ("image" + std::to_string(bytes) + ".cry")).string(),
                       bytes);
  }
  // Acknowledges block seq and waits until the window has handled it.
  void Ack(int seq, int status = kStatusLoaderMode) {
    ASSERT_EQ(pty.Read(kDataRecordLength).size(), static_cast<std::size_t>(kDataRecordLength));
    Answer(seq, kResponseAck, status);
    ASSERT_TRUE(
        WaitForWindow([&] { return bar->value() == seq || !form().Control().ImageOpen(); }));
  }
  bool Empty() const { return bar->value() < bar->minimum() && bar->text().isEmpty(); }

  PtyPair pty;
  TempFolder images;
  FormInFolder window{pty.SlavePath()};
  QProgressBar* bar = nullptr;
};

TEST_F(WindowRunTest, StartMiddleEndAndClear) {
  EXPECT_TRUE(Empty());
  Capture();
  Choose(kBlockSize * 3 + 5);  // a short last block counts as one
  Click("BPicProgram");
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(bar->maximum(), 4);
  EXPECT_EQ(bar->text(), "0 / 4 blocks");
  Ack(1);
  EXPECT_EQ(bar->value(), 1);
  EXPECT_TRUE(bar->text().startsWith("1 / 4 blocks")) << bar->text().toStdString();
  Ack(2);
  EXPECT_TRUE(bar->text().startsWith("2 / 4 blocks, ")) << bar->text().toStdString();
  EXPECT_TRUE(bar->text().endsWith(" left")) << bar->text().toStdString();
  Ack(3);
  Ack(4);
  EXPECT_FALSE(form().Control().ImageOpen());
  EXPECT_EQ(bar->value(), 4);
  EXPECT_EQ(bar->text(), "4 / 4 blocks, complete");
  Click("BClearStatus");
  EXPECT_TRUE(Empty());
}

TEST_F(WindowRunTest, ACommsTimeoutStopsWhereTheRunWasThenANewFileEmpties) {
  Capture();
  Choose(kBlockSize * 4);
  Click("BPicProgram");
  Ack(1);
  for (int expiry = 1; expiry <= kMaxSends; ++expiry) {
    form().ExpireSupervision();
  }
  ASSERT_FALSE(form().Control().ImageOpen());
  EXPECT_EQ(bar->value(), 1);
  EXPECT_EQ(bar->maximum(), 4);
  EXPECT_EQ(bar->text(), "stopped at 1 / 4");
  Choose(kBlockSize);
  EXPECT_TRUE(Empty());
}

TEST_F(WindowRunTest, AnAbortStopsWhereTheRunWas) {
  Capture();
  Choose(kBlockSize * 4);
  Click("BPicProgram");
  Ack(1);
  Ack(2, kStatusLoaderMode | kStatusChecksumError);
  ASSERT_FALSE(form().Control().ImageOpen());
  EXPECT_EQ(bar->value(), 1);
  EXPECT_EQ(bar->text(), "stopped at 1 / 4");
}

// The bar belongs to the run: Clear Displays or a new file during it leave
// the bar alone, and however the run then ends, the bar says where it stopped.
struct DuringRun {
  const char* what;
  const char* pressed;  // during the run, after the first block's answer
  // How the run then ends: the target's answer to Reset Target, a capture
  // taking the timer, or ten silences.
  enum class End { ResetAnswered, Capture, Timeout } end;
};

void PrintTo(const DuringRun& c, std::ostream* os) { *os << c.what; }

class BarDuringRunTest : public WindowRunTest, public ::testing::WithParamInterface<DuringRun> {};

TEST_P(BarDuringRunTest, KeepsTheRunAndShowsWhereItStopped) {
  const DuringRun& c = GetParam();
  Capture();
  Choose(kBlockSize * 4);
  Click("BPicProgram");
  Ack(1);
  ASSERT_EQ(pty.Read(kDataRecordLength).size(), static_cast<std::size_t>(kDataRecordLength));
  const std::string during = bar->text().toStdString();
  ASSERT_TRUE(during.starts_with("1 / 4 blocks")) << during;

  if (std::string_view(c.pressed) == "BPicSource") {
    Choose(kBlockSize * 9);
  } else {
    Click(c.pressed);
  }
  EXPECT_TRUE(form().Control().ImageOpen());
  EXPECT_EQ(bar->value(), 1);
  EXPECT_EQ(bar->maximum(), 4);
  EXPECT_EQ(bar->text().toStdString(), during);

  switch (c.end) {
    case DuringRun::End::ResetAnswered: {
      Click("BResetTarget");
      ASSERT_EQ(pty.Read(kCommandRecordLength).size(),
                static_cast<std::size_t>(kCommandRecordLength));
      Answer(Inspect(form().Control()).SeqNumber(), kResponseReset, kStatusLoaderMode);
      ASSERT_TRUE(WaitForWindow([&] { return !form().Control().ImageOpen(); }));
      break;
    }
    case DuringRun::End::Capture:
      Click("Locate");
      break;
    case DuringRun::End::Timeout:
      for (int expiry = 1; expiry <= kMaxSends; ++expiry) {
        form().ExpireSupervision();
      }
      break;
  }
  ASSERT_FALSE(form().Control().ImageOpen());
  EXPECT_EQ(bar->value(), 1);
  EXPECT_EQ(bar->maximum(), 4);
  EXPECT_EQ(bar->text().toStdString(), "stopped at 1 / 4");
}

INSTANTIATE_TEST_SUITE_P(
    Ends, BarDuringRunTest,
    ::testing::Values(
        DuringRun{"ClearDisplaysThenReset", "BClearStatus", DuringRun::End::ResetAnswered},
        DuringRun{"FileThenCapture", "BPicSource", DuringRun::End::Capture},
        DuringRun{"ClearDisplaysThenTimeout", "BClearStatus", DuringRun::End::Timeout},
        DuringRun{"FileThenTimeout", "BPicSource", DuringRun::End::Timeout}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace corvane::testing
