/*
 * Runs one session per port in parallel: the calling thread prepares options, consoles and report
 * slots by index, each thread fills only its own slot, and the joins complete the reports before
 * they are returned.
 */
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

std::vector<BoardReport> RunGang(const FlashOptions& options, SharedConsole& console,
                                 InterruptWatch& interrupts, WakeList& wakes) {
  const std::size_t count = options.ports.size();
  std::vector<FlashOptions> each;
  std::vector<std::unique_ptr<SessionConsole>> consoles;
  std::vector<BoardReport> reports(count);
  for (std::size_t i = 0; i < count; ++i) {
    each.push_back(BoardOptions(options, options.ports[i]));
    // Made here, in order: the progress rows follow the order given.
    consoles.push_back(console.Board(options.ports[i]));
    reports[i].port = options.ports[i];
  }
  // Threads start only once the vectors are full: sessions keep references to their elements,
  // which a later push_back could invalidate.
  std::vector<std::thread> sessions;
  for (std::size_t i = 0; i < count; ++i) {
    // i is copied because the loop changes it while threads run.
    sessions.emplace_back([&, i] {
      SerialPort port;
      wakes.Add(port);
      {
        FlashSession session(each[i], *consoles[i], port, interrupts);
        reports[i].report = session.Run();
      }
      // Listed until its session has ended, so that an interrupt can wake a waiting receive.
      wakes.Remove(port);
    });
  }
  for (std::thread& session : sessions) session.join();
  return reports;
}

}  // namespace corvane::flash
