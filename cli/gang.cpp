// corvane-flash on several ports at once: a session a board, each on a thread
// of its own.
#include "cli/gang.h"

#include <memory>
#include <thread>

#include "cli/flash_session.h"
#include "serial/serial_port.h"

namespace corvane::flash {

FlashOptions BoardOptions(const FlashOptions& options, const std::string& port) {
  FlashOptions o = options;
  o.port = port;
  o.ports = {port};
  return o;
}

void RunGang(const FlashOptions& options, SharedConsole& console, InterruptWatch& interrupts,
             WakeList& wakes, Ledger& ledger) {
  const std::size_t count = options.ports.size();
  std::vector<FlashOptions> each;
  std::vector<std::unique_ptr<SessionConsole>> consoles;
  std::vector<Ledger::Board> boards;
  for (std::size_t i = 0; i < count; ++i) {
    each.push_back(BoardOptions(options, options.ports[i]));
    // Made here, in order: the progress rows and the records follow the
    // order given.
    consoles.push_back(console.Board(options.ports[i]));
    boards.push_back(ledger.Begin(options.ports[i]));
  }
  std::vector<std::thread> sessions;
  for (std::size_t i = 0; i < count; ++i) {
    sessions.emplace_back([&, i] {
      SerialPort port;
      wakes.Add(port);
      Report report;
      {
        FlashSession session(each[i], *consoles[i], port, interrupts);
        session.Track([&](const Report& sofar) { ledger.Update(boards[i], sofar); });
        report = session.Run();
      }
      wakes.Remove(port);
      ledger.End(boards[i], report);
    });
  }
  for (std::thread& session : sessions) session.join();
}

}  // namespace corvane::flash
