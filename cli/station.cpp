// The station: the image read once, the boards from a watched folder or a
// jig's ports, a session and a record for each.
#include "cli/station.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "cli/checked_output.h"
#include "cli/flash_session.h"
#include "cli/gang.h"
#include "cli/memory_image_file.h"
#include "cli/sha256.h"
#include "host/device_watch.h"
#include "host/local_time.h"
#include "serial/serial_port.h"

namespace corvane::flash {

namespace {

// What every board's session shares: the image read once, the records'
// stream, the ledger of the boards in progress and the tally.
class Line {
 public:
  Line(const FlashOptions& options, SharedConsole& console, InterruptWatch& interrupts,
       WakeList& wakes, Ledger& ledger, std::shared_ptr<const std::vector<std::uint8_t>> image,
       std::FILE* records, bool terminal)
      : options_(options),
        console_(console),
        interrupts_(interrupts),
        wakes_(wakes),
        ledger_(ledger),
        image_(std::move(image)),
        sha256_(Sha256Hex(*image_)),
        records_(records),
        recordsOnTerminal_(terminal) {
    Ledger::Writers writers;
    writers.record = [this](const BoardReport& board) { Record(board); };
    writers.close = [this](const std::vector<BoardReport>&, const Tally& tally) {
      console_.Message(StationSummary(tally.complete, tally.failed + tally.interrupted));
    };
    writers.status = [](const std::vector<BoardReport>&, const Tally& tally) {
      if (tally.interrupted > 0) return ExitStatus(Outcome::Interrupted);
      return tally.failed > 0 ? ExitStatus(Outcome::TargetError) : ExitStatus(Outcome::Complete);
    };
    ledger_.SetWriters(std::move(writers));
  }
  // The writers refer to this line: a close after it (a late second signal)
  // has nothing left to write.
  ~Line() { ledger_.SetWriters({}); }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  const FlashOptions& Options() const { return options_; }
  SharedConsole& Console() { return console_; }
  InterruptWatch& Interrupts() { return interrupts_; }
  WakeList& Wakes() { return wakes_; }
  Ledger& Boards() { return ledger_; }
  // The station's first status line: the image it programs, and where.
  void Announce(const std::string& where) {
    if (options_.quiet) return;
    console_.Status("Station: " + options_.image + " (" + std::to_string(image_->size()) +
                    " bytes, SHA-256 " + sha256_ + ") " + where);
  }
  void Say(const std::string& line) {
    if (!options_.quiet) console_.Status(line);
  }
  ImageSource Images() const {
    return [image = image_] { return std::make_unique<MemoryImageFile>(image); };
  }

  // A board is taken only while its record can still be written: a reader
  // of the records that has gone stops the station before the next board,
  // not after it was programmed.
  bool MayTakeABoard() {
    if (records_ != nullptr && !OutputChecks::Process().Probe(records_)) return false;
    return !interrupts_.Interrupted();
  }

  // The boards still in progress are interrupted; the summary; the exit status.
  int Finish() { return ledger_.Close(interrupts_.Cause()); }

 private:
  // A board's record, written as it ends.
  void Record(const BoardReport& board) {
    const std::string time = IsoLocalTime(std::time(nullptr));
    console_.Record(options_.json ? StationRecordJson(time, board, sha256_)
                                  : StationRecordLine(time, board, recordsOnTerminal_));
  }

  const FlashOptions& options_;
  SharedConsole& console_;
  InterruptWatch& interrupts_;
  WakeList& wakes_;
  Ledger& ledger_;
  std::shared_ptr<const std::vector<std::uint8_t>> image_;
  std::string sha256_;
  std::FILE* records_;
  bool recordsOnTerminal_;
};

// Every device that appears is programmed once; again only after it has gone
// and come back. A device is known by what its names lead to, not by a
// name: a second name of a device in progress, or programmed and still
// there, starts nothing (it is said once), and neither does a name that is
// no serial port. The watch and the bookkeeping are this thread's; each
// board's session runs on a thread of its own and, when it ends, wakes the
// watch so that this thread takes its end.
class WatchedStation {
 public:
  WatchedStation(Line& line, DeviceWatch& watch) : line_(line), watch_(watch) {}

  void Run() {
    InterruptWatch& interrupts = line_.Interrupts();
    while (!interrupts.Interrupted()) {
      const std::vector<DeviceWatch::Change> changes = watch_.Wait(std::nullopt);
      TakeEnded();
      if (interrupts.Interrupted()) break;
      for (const DeviceWatch::Change& change : changes) {
        if (change.appeared) {
          Appeared(change);
        } else {
          Gone(change.port);
        }
      }
    }
    // Every session running has been interrupted: its record follows.
    for (auto& [device, board] : boards_) {
      if (board.session.joinable()) board.session.join();
    }
  }

 private:
  // One device, under however many names.
  struct Board {
    std::set<std::string> names;  // its names in the folder now
    std::string port;             // the name its session opened
    std::thread session;          // joinable while it runs or until its end is taken
    bool running = false;
    bool left = false;   // every name gone since its session started
    bool again = false;  // and one back (and there): programmed once this session ends
  };

  void Appeared(const DeviceWatch::Change& change) {
    const std::string& port = change.port;
    if (!change.notPort.empty()) {
      if (ignored_.insert(port).second) Say(port, "ignored: " + change.notPort);
      return;
    }
    // Without a device number (never so in a folder) the name is the device.
    const std::string device = change.device.empty() ? "name " + port : change.device;
    devices_[port] = device;
    const auto it = boards_.find(device);
    if (it == boards_.end()) {
      boards_[device].names.insert(port);
      Start(device, port);
      return;
    }
    Board& board = it->second;
    if (board.running && board.left) {
      // Back during the session that was cut off when it went.
      board.names.insert(port);
      board.again = true;
      return;
    }
    Say(port, "ignored: the same device as " + NameOf(board));
    board.names.insert(port);
  }

  void Gone(const std::string& port) {
    if (ignored_.erase(port) != 0) return;
    const auto known = devices_.find(port);
    if (known == devices_.end()) return;
    const std::string device = known->second;
    devices_.erase(known);
    Board& board = boards_.at(device);
    board.names.erase(port);
    if (!board.names.empty()) return;  // still there under another name
    if (!board.running) {
      boards_.erase(device);
    } else {
      board.left = true;
      board.again = false;
    }
  }

  void TakeEnded() {
    std::vector<std::string> ended;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended.swap(ended_);
    }
    for (const std::string& device : ended) {
      Board& board = boards_.at(device);
      board.session.join();
      board.running = false;
      if (board.again && !line_.Interrupts().Interrupted()) {
        Start(device, NameOf(board));
      } else if (board.names.empty()) {
        boards_.erase(device);
      }
    }
  }

  void Start(const std::string& device, const std::string& port) {
    if (!line_.MayTakeABoard()) return;
    Board& board = boards_.at(device);
    if (board.session.joinable()) board.session.join();
    board.port = port;
    board.running = true;
    board.left = false;
    board.again = false;
    board.session = std::thread([this, device, port] {
      Program(port);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_.push_back(device);
      }
      watch_.Wake();
    });
  }

  void Program(const std::string& name) {
    Ledger& ledger = line_.Boards();
    const Ledger::Board board = ledger.Begin(name);
    const FlashOptions options = BoardOptions(line_.Options(), name);
    Report report;
    SerialPort port;
    line_.Wakes().Add(port);
    {
      const std::unique_ptr<SessionConsole> console = line_.Console().Board(name);
      FlashSession session(options, *console, port, line_.Interrupts(), line_.Images());
      session.Track([&](const Report& sofar) {
        line_.MayTakeABoard();  // a reader gone mid-run interrupts the board
        ledger.Update(board, sofar);
      });
      report = session.Run();
    }
    line_.Wakes().Remove(port);
    ledger.End(board, report);
  }

  // The name its session had, while it is there; else another of its names.
  static const std::string& NameOf(const Board& board) {
    return board.names.empty() || board.names.count(board.port) != 0 ? board.port
                                                                     : *board.names.begin();
  }

  // A status line about a name that gets no session.
  void Say(const std::string& port, const std::string& text) {
    if (!line_.Options().quiet) line_.Console().Status("[" + port + "] " + text);
  }

  Line& line_;
  DeviceWatch& watch_;
  std::map<std::string, Board> boards_;         // by device
  std::map<std::string, std::string> devices_;  // each serial name present, to its device
  std::set<std::string> ignored_;               // the names present that are no serial port
  std::mutex mutex_;
  std::vector<std::string> ended_;  // the devices whose sessions ended, for this thread to take
};

// A jig on each port: the next board is captured as it answers, programmed
// and reset; it then counts as still there until the port has been silent
// for kJigSilence, and only then is the next one captured.
struct Jig {
  FlashOptions options;
  std::unique_ptr<SessionConsole> console;
  SerialPort port;
  std::unique_ptr<FlashSession> session;
};

void RunJig(Line& line, Jig& jig) {
  Ledger& ledger = line.Boards();
  std::optional<Ledger::Board> board;  // from the capture of each board to its record
  jig.session->Track([&](const Report& sofar) {
    line.MayTakeABoard();  // a reader gone mid-run interrupts the board
    if (board) ledger.Update(*board, sofar);
  });
  for (;;) {
    board.reset();
    const std::optional<Report> report = jig.session->NextBoard([&] {
      // Captured: it is programmed only if its record can be written.
      line.MayTakeABoard();
      board = ledger.Begin(jig.options.port);
    });
    if (!report) break;  // interrupted while no board was there
    ledger.End(*board, *report);
    if (report->outcome == Outcome::Interrupted) break;
    if (!jig.session->WaitForSilence(kJigSilence)) break;
  }
  jig.session->ClosePort();
}

int RunJigs(Line& line) {
  const FlashOptions& options = line.Options();
  std::vector<std::unique_ptr<Jig>> jigs;
  for (const std::string& port : options.ports) {
    auto jig = std::make_unique<Jig>();
    jig->options = BoardOptions(options, port);
    jig->console = line.Console().Board(port);
    line.Wakes().Add(jig->port);
    jig->session = std::make_unique<FlashSession>(jig->options, *jig->console, jig->port,
                                                  line.Interrupts(), line.Images());
    jigs.push_back(std::move(jig));
  }
  // A jig's adapter is part of the setup: one that is not there stops the
  // station before any board is touched.
  bool opened = true;
  for (const auto& jig : jigs) opened = opened && jig->session->OpenPort();
  std::vector<std::thread> threads;
  if (opened) {
    for (const auto& jig : jigs) {
      threads.emplace_back([&line, &jig = *jig] { RunJig(line, jig); });
    }
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& jig : jigs) {
    jig->session->ClosePort();
    line.Wakes().Remove(jig->port);
  }
  const int status = line.Finish();
  if (!opened && status != ExitStatus(Outcome::WriteError)) return ExitStatus(Outcome::PortError);
  return status;
}

int RunWatched(Line& line) {
  const FlashOptions& options = line.Options();
  DeviceWatchStart started = options.watch ? WatchFolder(*options.watch) : WatchSystemPorts();
  const std::string watched = options.watch ? *options.watch : SystemPortsWatched();
  if (!started.watch) {
    line.Console().Message("corvane-flash: cannot watch " + watched + ": " + started.error);
    return ExitStatus(Outcome::PortError);
  }
  DeviceWatch& watch = *started.watch;
  line.Wakes().SetOther([&watch] { watch.Wake(); });
  line.Announce("for every serial device that appears in " + watched);
  // The watch waits for a folder that is not there in silence: a name
  // mistyped would look like a line without boards.
  const std::optional<std::string> folder = options.watch ? options.watch : SystemPortsFolder();
  std::error_code ignored;
  if (folder && !std::filesystem::is_directory(*folder, ignored)) {
    line.Say("waiting for " + *folder + " to appear");
  }
  WatchedStation(line, watch).Run();
  line.Wakes().SetOther({});
  return line.Finish();
}

std::string OrNone(const std::optional<std::string>& text) { return text ? *text : "none"; }

}  // namespace

std::string StationRecordLine(const std::string& time, const BoardReport& board, bool terminal) {
  const Report& r = board.report;
  char figures[160];
  std::snprintf(figures, sizeof figures, ", %lld blocks, %lld bytes, %.1f s",
                static_cast<long long>(r.blocks), static_cast<long long>(r.bytes), r.seconds);
  const std::string why = r.outcome != Outcome::Complete && r.reason && !r.reason->empty()
                              ? " (" + StreamLine(*r.reason, terminal) + ")"
                              : "";
  return time + " " + StreamLine(board.port, terminal) + " " + OutcomeName(r.outcome) +
         ", target " + StreamLine(OrNone(r.targetId), terminal) + ", status " +
         StreamLine(OrNone(r.status), terminal) + figures + why;
}

std::string StationSummary(int complete, int failed) {
  return std::to_string(complete) + " complete, " + std::to_string(failed) + " failed";
}

int RunStation(const FlashOptions& options, const SharedStreams& streams,
               InterruptWatch& interrupts, WakeList& wakes, Ledger& ledger) {
  // Read and checked once: every board gets these bytes, whatever happens to
  // the file later.
  const LoadedImage image = LoadImage(options.image, kMaxStationImage);
  if (!image.bytes) {
    WriteOut(stderr,
             "corvane-flash: cannot read the image " + options.image + ": " + image.problem + "\n");
    return ExitStatus(Outcome::FileError);
  }
  SharedConsole console(streams, SharedConsole::Rows::Dropped);
  Line line(options, console, interrupts, wakes, ledger, image.bytes, streams.records,
            streams.recordsIsTerminal);
  if (options.ports.empty()) return RunWatched(line);
  std::string ports;
  for (const std::string& port : options.ports) ports += (ports.empty() ? "" : ", ") + port;
  line.Announce("for each board on the jig at " + ports);
  return RunJigs(line);
}

}  // namespace corvane::flash
