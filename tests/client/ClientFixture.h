// Shared pieces of the client tests: frames as the server writes them, and a client wired
// to a scripted server whose events are recorded as lines of text.
#pragma once

#include "client/ICQClient.h"
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace clienttest {

// ---- Frames as bytes.

std::string Bytes(std::string_view HexText);
/// A FLAP frame: marker 2A, Channel, Sequence, the data length, Data.
std::string Flap(std::uint8_t Channel, std::uint16_t Sequence, std::string_view Data);
/// A channel-2 frame carrying a SNAC command (flags 0, request id 0) and Body.
std::string Snac(std::uint16_t Family, std::uint16_t SubType, std::string_view Body = {});
/// A TLV: type, length, value.
std::string Tlv(std::uint16_t Type, std::string_view Value);
/// The server's greeting: channel 1, data 00 00 00 01.
std::string Greeting();
/// The answer to a registration carrying Number (little-endian at offset 46 after the SNAC header).
std::string NewUINAnswer(std::uint32_t Number);
/// A login reply (channel 4) carrying the given TLVs.
std::string LoginReply(std::string_view Tlvs);

/// Splits a byte stream into whole frames (a cut tail is kept as a last piece).
std::vector<std::string> SplitFrames(std::string_view Stream);
/// "family/subtype" of a channel-2 frame, "ch<N>" for other channels.
std::string Kind(std::string_view Frame);
/// The frame's sequence number.
std::uint16_t SeqOf(std::string_view Frame);
/// Hex text of bytes.
std::string HexOf(std::string_view Bytes);
/// Number of complete frames in a byte stream.
std::size_t CompleteFrames(std::string_view Stream);
/// Runs the event loop until the peer's last connection has received Count complete frames.
bool WaitFrames(icqtest::ScriptedPeer& Peer, std::size_t Count);

// ---- A client talking to a scripted server.

/// Records every event of a client as a line: "error <kind> <message>", "lost",
/// "registered <uin>", "refused", "signed-on", "offline <uin>"; the logged frames apart.
struct ClientEvents {
  std::vector<std::string> Lines;
  std::vector<std::string> LoggedIn;   // frames logged as incoming
  std::vector<std::string> LoggedOut;  // frames logged as outgoing

  void Hook(icq::TICQClient& C);
  bool Has(const std::string& Line) const;
  bool WaitFor(const std::string& Line);
};

class ClientTest : public ::testing::Test {
 public:
  ClientTest();

  /// Registers to the scripted server and waits for the connection to be accepted.
  void StartRegistration(const std::string& Password = "abc");
  /// Logs in to the scripted server and waits for the connection to be accepted.
  void StartLogin();
  /// Sends the greeting on the last connection and waits until Frames complete frames
  /// have arrived there in all.
  void Greet(std::size_t Frames);
  /// The frames received on the last connection since the last call.
  std::vector<std::string> NewFrames();
  /// Runs the second (logged-in) server through the login redirection, up to the point
  /// where the cookie request has arrived there.
  void ReachSecondServer(icqtest::ScriptedPeer& Second, std::string_view Cookie = "COOKIE");

  icqtest::ScriptedPeer Server;
  std::unique_ptr<icq::TICQClient> Client;
  ClientEvents Events;
  std::size_t Seen = 0;
  std::size_t SeenConnection = 0;
};

}  // namespace clienttest
