// Line settings into a termios, the same on every POSIX system: the standard
// speeds and the raw frame.
#include "termios_settings.h"

namespace corvane::termios_settings {

namespace {

// Turns plain numbers into termios terms: a table lookup finds the speed constant for a baud rate,
// and a second function rewrites the mode flags for the frame and flow control. Both work only on
// their arguments, so nothing reaches a device until the caller applies the termios.
struct SpeedEntry {
  int baud;
  speed_t code;
};

// POSIX names the rates up to 38400; the rest only where the system has them.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},     {110, B110},   {134, B134},     {150, B150},
    {200, B200},         {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},       {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

}  // namespace

// On false, code keeps whatever the caller had in it; 250000, for instance, matches no entry.
bool StandardSpeed(int baud, speed_t& code) {
  for (const auto& s : kSpeeds) {
    if (s.baud == baud) {
      code = s.code;
      return true;
    }
  }
  return false;
}

bool SetRawFrame(termios& t, int bits, char parity, int stopBits, bool softFlow, bool hardFlow) {
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
#ifdef CRTSCTS
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  // A blocking read returns as soon as one byte is there, with no timer running.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  // CSIZE is a multi-bit field, so old bits must go before new ones are ORed in: CS7 over a
  // leftover CS8 would still read as CS8. 7 bits, 'E', 2 stop bits gives CS7, PARENB and CSTOPB,
  // with PARODD left clear.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
  t.c_cflag |= bits == 5 ? CS5 : bits == 6 ? CS6 : bits == 7 ? CS7 : CS8;
  if (parity != 'N') t.c_cflag |= PARENB;
  if (parity == 'O') t.c_cflag |= PARODD;
  if (stopBits == 2) t.c_cflag |= CSTOPB;
  if (softFlow) t.c_iflag |= IXON | IXOFF;
  if (hardFlow) {
#ifdef CRTSCTS
    t.c_cflag |= CRTSCTS;
#else
    // The rest of the frame is already in t by now, so a refusal does not leave it unchanged.
    return false;
#endif
  }
  return true;
}

}  // namespace corvane::termios_settings
