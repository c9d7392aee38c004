// How the POSIX backend writes line settings into a termios: the same on
// every POSIX system, so they are kept out of the per-system files.
#pragma once

#ifndef CORVANE_MAY_USE_SERIAL
#error "serial/ is not a layer this code may use: see the layer table in HACKING.md"
#endif

#include <termios.h>

namespace corvane::termios_settings {

// The B constant for baud, if the system has one; other rates are left to
// tty_system::SetArbitrarySpeed.
bool StandardSpeed(int baud, speed_t& code);

// Raw bytes of the given frame (bits 5..8, parity 'N', 'E' or 'O', stopBits 0
// or 2, as ValidLineSettings checks): receiver on, modem status ignored, each
// byte handed over as it comes, and flow control only as asked. False when
// the system has no hardware flow control to give.
bool SetRawFrame(termios& t, int bits, char parity, int stopBits, bool softFlow, bool hardFlow);

}  // namespace corvane::termios_settings
