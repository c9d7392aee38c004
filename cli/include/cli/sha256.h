// SHA-256, for the digest of the image that a station's records name.
#pragma once

#ifndef CORVANE_MAY_USE_CLI
#error "cli/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace corvane::flash {

// SHA-256 (FIPS 180-4), for the digest of the image a station programs. No
// library Debian ships serves both the Linux build and the Windows
// cross-build, and this is all of it.
class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();
  void Update(std::span<const std::uint8_t> bytes);
  // The digest of everything given; the object is spent afterwards.
  Digest Finish();

 private:
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pendingSize_ = 0;
  std::uint64_t length_ = 0;  // bytes given so far
};

// The digest in lowercase hex, as sha256sum prints it.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace corvane::flash
