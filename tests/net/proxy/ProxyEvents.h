// Records the events of a proxy socket as one readable line, for the proxy tests.
#pragma once

#include "net/ProxySock.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedPeer.h"

#include <sys/ioctl.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace proxytest {

/// The events of one socket in order, as "connect|receive:HELLO|disconnect"; received
/// bytes that follow each other are joined into one "receive:" entry.
struct ProxyEvents {
  std::string Log;
  /// Bytes reported by OnPacketLog (outgoing).
  std::string Logged;
  std::string Received;
  int Connects = 0;
  int ConnectErrors = 0;
  int Disconnects = 0;

  void Attach(icq::TProxySock& Socket) {
    Socket.OnConnect = [this](icq::TProxySock*) {
      ++Connects;
      Add("connect");
    };
    Socket.OnConnectError = [this](icq::TProxySock*) {
      ++ConnectErrors;
      Add("connecterror");
    };
    Socket.OnDisconnect = [this](icq::TProxySock*) {
      ++Disconnects;
      Add("disconnect");
    };
    Socket.OnError = [this](icq::TProxySock*, std::uint8_t Kind, const std::string& Message) {
      Add("error" + std::to_string(Kind) + ":" + Message);
    };
    Socket.OnReceive = [this](icq::TProxySock*, int, const std::uint8_t* Buffer, std::uint32_t Len) {
      std::string bytes(reinterpret_cast<const char*>(Buffer), Len);
      Received += bytes;
      if (LastReceive) {
        Log += bytes;
      } else {
        Add("receive:" + bytes);
        LastReceive = true;
      }
    };
    Socket.OnPacketLog = [this](icq::TProxySock*, const std::uint8_t* Buffer, std::uint32_t Len, bool Incoming) {
      if (!Incoming) Logged.append(reinterpret_cast<const char*>(Buffer), Len);
    };
  }

  void Add(const std::string& Entry) {
    if (!Log.empty()) Log += '|';
    Log += Entry;
    LastReceive = false;
  }

 private:
  bool LastReceive = false;
};

/// Bytes from hex text ("05 01 00"); spaces are ignored.
inline std::string Hex(std::string_view Text) {
  std::string out;
  int high = -1;
  for (char c : Text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

/// Hex text of bytes, for readable failure messages.
inline std::string ToHex(std::string_view Bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : Bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

/// Bytes waiting unread in the receive queue of the socket Fd (0 on error).
inline int UnreadBytes(int Fd) {
  int n = 0;
  if (::ioctl(Fd, FIONREAD, &n) != 0) return 0;
  return n;
}

/// Sends Bytes from the peer's last connection one byte per write, each only once the
/// previous one has been read by the socket ReaderFd of this process, so that every byte
/// arrives in a read of its own.
inline bool SendBytewise(icqtest::ScriptedPeer& Peer, std::string_view Bytes, int ReaderFd) {
  for (char c : Bytes) {
    if (!icqtest::WaitUntil([&] { return Peer.Unsent() == 0 && UnreadBytes(ReaderFd) == 0; })) return false;
    Peer.Send(std::string_view(&c, 1));
  }
  return true;
}

}  // namespace proxytest
