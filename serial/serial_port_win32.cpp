// SerialPort on Windows: overlapped I/O on a COM device, so that a waiting read
// can be woken by CloseSocket or WakeReader from the other thread. Opening,
// settings, closing and writing here, the reader's waits in
// serial_port_win32_reader.cpp, the state and its locks in serial_port_win32.h.
#include "serial_port_win32.h"

#include <cstdint>
#include <mutex>
#include <string>

#include "serial/port_name.h"
#include "serial/win32_error_text.h"

namespace corvane {
namespace {

constexpr DWORD kQueueSize = 4096;
constexpr DWORD kPurgeAll = PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR;

// Line settings apart from the speed: raw bytes, no flow control, DTR and RTS
// held on. fAbortOnError stays off so a framing error never stalls the reads.
void SetRawLine(DCB& dcb) {
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
}

}  // namespace

std::string DevicePathForPortName(const std::string& name, const std::string& deviceFolder) {
  if (const auto n = ComPortNumber(name)) return deviceFolder + "COM" + std::to_string(*n);
  return name;
}

SerialPort::SerialPort() : SerialPort(std::string(kDeviceFolder)) {}

// Windows has no /sys: the judgement asks the device itself.
SerialPort::SerialPort(std::string deviceFolder, std::string)
    : impl_(std::make_unique<Impl>(std::move(deviceFolder))) {}

SerialPort::~SerialPort() { CloseSocket(); }

int SerialPort::Connect(const std::string& name) {
  Impl& p = *impl_;
  std::lock_guard lock(p.m);
  if (p.handle != INVALID_HANDLE_VALUE) {
    p.SetError(kErrAlreadyOpen);
    return kErrAlreadyOpen;
  }
  const std::string path = DevicePathForPortName(name, p.deviceFolder);
  // No sharing: the port is ours alone while it is open.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const int err = static_cast<int>(GetLastError());
    p.SetError(err);
    return err;
  }
  auto fail = [&](int err) {
    CloseHandle(h);
    p.SetError(err);
    return err;
  };
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommState(h, &dcb)) return fail(kErrNotSerialPort);
  // Reads return at once with what has arrived; the waiting is done on comm
  // events (or, under Wine, on the read itself), never on driver timeouts.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  SetRawLine(dcb);
  if (!SetupComm(h, kQueueSize, kQueueSize) || !SetCommTimeouts(h, &timeouts) ||
      !SetCommMask(h, EV_RXCHAR) || !SetCommState(h, &dcb)) {
    return fail(static_cast<int>(GetLastError()));
  }
  PurgeComm(h, kPurgeAll);
  p.handle = h;
  p.gone = false;
  p.vanishTaken = false;
  p.lines.Clear();
  p.changed.notify_all();
  p.SetError(kSerialOk);
  return kSerialOk;
}

int SerialPort::Config(int baud, int bits, char parity, int stopBits, bool softFlow,
                       bool hardFlow) {
  Impl& p = *impl_;
  HANDLE h = p.Enter();
  if (h == INVALID_HANDLE_VALUE) {
    p.SetError(kErrNotOpen);
    return kErrNotOpen;
  }
  int err = kSerialOk;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!ValidLineSettings(baud, bits, parity, stopBits)) {
    err = ERROR_INVALID_PARAMETER;
  } else if (!GetCommState(h, &dcb)) {
    err = static_cast<int>(GetLastError());
  } else {
    SetRawLine(dcb);
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = static_cast<BYTE>(bits);
    dcb.Parity = parity == 'E' ? EVENPARITY : parity == 'O' ? ODDPARITY : NOPARITY;
    dcb.fParity = parity != 'N';
    dcb.StopBits = stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    if (softFlow) {
      dcb.fOutX = TRUE;
      dcb.fInX = TRUE;
      dcb.XonChar = 0x11;
      dcb.XoffChar = 0x13;
      dcb.XonLim = kQueueSize / 4;
      dcb.XoffLim = kQueueSize / 4;
    }
    if (hardFlow) {
      dcb.fOutxCtsFlow = TRUE;
      dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    }
    if (!SetCommState(h, &dcb)) err = static_cast<int>(GetLastError());
  }
  p.Leave();
  p.SetError(err);
  return err;
}

void SerialPort::CloseSocket() {
  Impl& p = *impl_;
  std::unique_lock lock(p.m);
  if (p.handle != INVALID_HANDLE_VALUE) {
    p.closing = true;
    SetEvent(p.closeEvent);
    p.changed.wait(lock, [&] { return p.users == 0; });
    PurgeComm(p.handle, kPurgeAll);
    // Pseudo-terminals (Wine) and some adapters have no modem lines; closing
    // must succeed all the same.
    EscapeCommFunction(p.handle, CLRRTS);
    EscapeCommFunction(p.handle, CLRDTR);
    CloseHandle(p.handle);
    p.handle = INVALID_HANDLE_VALUE;
    p.closing = false;
    p.gone = false;
    ResetEvent(p.closeEvent);
    p.lines.Clear();
    p.changed.notify_all();
  }
  p.SetError(kSerialOk);
}

int SerialPort::SendBuffer(const std::uint8_t* data, int length) {
  Impl& p = *impl_;
  HANDLE h = p.Enter();
  if (h == INVALID_HANDLE_VALUE) {
    p.SetError(kErrNotOpen);
    return 0;
  }
  int err = kSerialOk;
  DWORD written = 0;
  if (!ValidSendBuffer(data, length)) {
    err = ERROR_INVALID_PARAMETER;
  } else if (length > 0) {
    OVERLAPPED ov{};
    ov.hEvent = p.writeEvent;
    ResetEvent(p.writeEvent);
    if (!WriteFile(h, data, static_cast<DWORD>(length), nullptr, &ov) &&
        GetLastError() != ERROR_IO_PENDING) {
      err = static_cast<int>(GetLastError());
    } else {
      const auto timeout = static_cast<DWORD>(p.writeTimeout.count());
      if (WaitForSingleObject(p.writeEvent, timeout) != WAIT_OBJECT_0) {
        // Abandon what the driver has not sent; the count says what went out.
        PurgeComm(h, PURGE_TXABORT | PURGE_TXCLEAR);
        CancelIoEx(h, &ov);
        err = kErrWriteTimeout;
      }
      if (!GetOverlappedResult(h, &ov, &written, TRUE) && err == kSerialOk) {
        err = static_cast<int>(GetLastError());
      }
    }
  }
  p.Leave();
  p.SetError(err);
  return static_cast<int>(written);
}

int SerialPort::LastError() const { return impl_->Error(); }

std::string SerialErrorText(int code) {
  if (const char* own = OwnErrorText(code)) return own;
  return Win32ErrorText(static_cast<unsigned long>(code));
}

std::string SerialPort::ErrorText(int code) const { return SerialErrorText(code); }

std::vector<std::string> SerialPort::OpenAdvice(const std::string&, int) const { return {}; }

void SerialPort::SetWriteTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(impl_->m);
  impl_->writeTimeout = timeout;
}

}  // namespace corvane
