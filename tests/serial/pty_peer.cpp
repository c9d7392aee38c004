// The contract's peer on POSIX: the master of a fresh pseudo-terminal pair.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "pty_pair.h"
#include "serial_peer.h"

namespace corvane::testing {

// Gives the contract tests a pseudo-terminal as the other end of the line: the port under test
// opens the slave path, and this side reads and writes the master. Exact transfers go through
// PtyPair, while ReadSome polls the master itself and returns whatever one read yields.
const SystemCodes kSystemCodes{EINVAL};

namespace {

class PtyPeer final : public SerialPeer {
 public:
  std::string PortName() const override { return pty_.SlavePath(); }
  bool Write(std::string_view text) override { return pty_.Write(text); }
  std::string Read(std::size_t count) override { return pty_.Read(count); }
  std::string ReadSome(std::size_t count) override {
    pollfd p{pty_.Master(), POLLIN, 0};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline).count();
    if (poll(&p, 1, static_cast<int>(ms)) <= 0) return {};
    std::string got(std::min<std::size_t>(count, 4096), '\0');
    const ssize_t n = read(pty_.Master(), got.data(), got.size());
    // End of file and a failed read both shrink the buffer to empty, so its filler zeros never
    // pass for received data.
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return got;
  }

 private:
  PtyPair pty_;
};

}  // namespace

std::unique_ptr<SerialPeer> MakeSerialPeer(std::string&) { return std::make_unique<PtyPeer>(); }

}  // namespace corvane::testing
