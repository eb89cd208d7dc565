// Direct connections over real loopback sockets: both sides of the handshake against a
// scripted peer and between two managers, each failed check of the opening packet, the
// decided refusals, file traffic, the accepting side's bounds, and destruction from inside
// every event.
#include "direct/ICQDirect.h"
#include "icqworks/DirectPackets.h"
#include "tests/support/DescriptorFill.h"
#include "tests/support/EventLoop.h"
#include "tests/support/Hex.h"
#include "tests/support/ScriptedPeer.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using icq::TDirectClient;
using icq::TDirectManager;
using icqtest::ScriptedPeer;
using icqtest::WaitUntil;

// The two numbers of the handshake, and the cookie each side must present.
constexpr std::uint32_t Own = 1001;
constexpr std::uint32_t Other = 2002;
constexpr std::uint32_t OwnCookie = 0x0A0B0C0D;
constexpr std::uint32_t OtherCookie = 0x11223344;
const std::uint32_t Loopback = htonl(0x7F000001);

// The bytes a builder put, up to Len.
std::string Bytes(const icq::TPacketBuffer& Buf) { return std::string(reinterpret_cast<const char*>(Buf.Data), Buf.Len); }
// Direct packets travel with a two-byte little-endian length in front: a 6-byte payload gets 06
// 00.
std::string Frame(const std::string& Payload) {
  return std::string{static_cast<char>(Payload.size() & 0xFF), static_cast<char>(Payload.size() >> 8)} + Payload;
}
// The low N bytes of V, least significant first.
std::string Le(std::uint32_t V, int N) {
  std::string s;
  for (int i = 0; i < N; ++i) s += static_cast<char>(V >> (8 * i) & 0xFF);
  return s;
}

/// A handshake opening as a peer would send it, with each field open to spoiling.
struct Opening {
  std::uint16_t Version = 8;
  // 43 is the count of bytes after the version and this field: 48 - 5.
  std::uint16_t Rest = 43;
  std::uint32_t Dest = Own;
  std::uint32_t Port = 4000;
  std::uint32_t Sender = Other;
  std::uint8_t Flag = 4;
  std::uint32_t PortAgain = 4000;
  std::uint32_t Cookie = OwnCookie;
  std::size_t Cut = 48;
  // A full payload is 48 bytes: FF, version, the count that follows, destination, two zero bytes,
  // port, sender, two addresses, flag, port again, the cookie (the only field written most
  // significant byte first), then 12 trailing bytes; Cut keeps a prefix, and 36 ends right after
  // the cookie.
  std::string Payload() const {
    std::string p = "\xFF" + Le(Version, 2) + Le(Rest, 2) + Le(Dest, 4) + Le(0, 2) + Le(Port, 4) + Le(Sender, 4) +
                    Le(Loopback, 4) + Le(Loopback, 4) + static_cast<char>(Flag) + Le(PortAgain, 4);
    p += {static_cast<char>(Cookie >> 24), static_cast<char>(Cookie >> 16), static_cast<char>(Cookie >> 8),
          static_cast<char>(Cookie)};
    p += Le(0x50, 4) + Le(3, 4) + Le(0, 4);
    return p.substr(0, Cut);
  }
};

// Six bytes on the wire.
std::string Ack() { return Frame(std::string("\x01\x00\x00\x00", 4)); }
// Framed, the completion is 35 bytes, the figure that the byte counts below add.
std::string Complete(bool Flag) {
  icq::TPacketBuffer buf;
  icq::BuildDirectComplete(buf, Flag);
  return Frame(Bytes(buf));
}
// A framed packet whose first payload byte 02 marks it as a peer packet, the only kind
// SendPeerPacket accepts.
const std::string PeerPacket = Frame("\x02hello");

/// A manager whose events are written into Events as lines.
std::unique_ptr<TDirectManager> MakeManager(std::uint32_t UIN, std::uint32_t Cookie,
                                                   std::vector<std::string>& Events) {
  auto m = std::make_unique<TDirectManager>();
  m->UIN = UIN;
  m->DirectCookie = Cookie;
  m->OnDirectConnected = [&Events](TDirectClient*, std::uint32_t U, bool In) {
    Events.push_back("connected " + std::to_string(U) + (In ? " in" : " out"));
  };
  m->OnDirectClosed = [&Events](TDirectClient*, std::uint32_t U) { Events.push_back("closed " + std::to_string(U)); };
  m->OnDirectError = [&Events](TDirectClient*, std::uint32_t U, std::uint8_t K, const std::string& M) {
    Events.push_back("error " + std::to_string(U) + " " + std::to_string(K) + " " + M);
  };
  m->OnPeerPacket = [&Events](TDirectClient*, std::uint32_t U, const icq::TPacketBuffer& P, std::uint32_t L) {
    // The buffer's Len carries the same length as the separate argument.
    EXPECT_EQ(P.Len, L);
    Events.push_back("peer " + std::to_string(U) + " " + icqtest::ToHex(P.Data, L));
  };
  return m;
}

class DirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Manager = MakeManager(Own, OwnCookie, Log);
    // The record points at the scripted peer's listening port, so RequestConnection dials it.
    Manager->AddPeer(Other, OtherCookie, Loopback, Loopback, Peer.Port());
  }

  /// Opens the connection to the scripted peer and plays its side of the handshake.
  void Establish() {
    Manager->RequestConnection(Other);
    // 50 bytes are the manager's framed 48-byte opening.
    ASSERT_TRUE(Peer.WaitReceived(50));
    Peer.Send(Ack() + Frame(Opening().Payload()));
    // The acknowledgement (6) and the completion (35) answer the peer's opening.
    ASSERT_TRUE(Peer.WaitReceived(50 + 6 + 35));
    // Only the peer's completion with flag true makes the connection established.
    Peer.Send(Complete(true));
    ASSERT_TRUE(WaitUntil([&] { return !Log.empty(); }));
    ASSERT_EQ(Log, std::vector<std::string>{"connected 2002 out"});
    Log.clear();
  }

  // Declared before Manager, so the manager is destroyed first, while Log and the peer that its
  // handlers and sockets use still exist.
  ScriptedPeer Peer;
  std::vector<std::string> Log;
  std::unique_ptr<TDirectManager> Manager;
};

TEST_F(DirectTest, OpeningSideRunsTheHandshakeAndPassesPeerPacketsBothWays) {
  Manager->RequestConnection(Other);
  ASSERT_TRUE(Peer.WaitReceived(50));
  icq::TPacketBuffer buf;
  icq::BuildDirectInit(buf, OtherCookie, Other, false, Loopback, Loopback, Peer.Port(), Own);
  // The opening carries the peer's cookie and number, both addresses, the peer's port and the own
  // number.
  EXPECT_EQ(Peer.Received(), Frame(Bytes(buf)));
  // The acknowledgement and the opening in one batch, cut in the middle of the opening.
  const std::string answer = Ack() + Frame(Opening().Payload());
  // The acknowledgement is 6 bytes, so the cut falls 3 bytes into the opening's frame and the
  // manager has to join the pieces.
  Peer.Send(answer.substr(0, 9));
  Peer.Send(answer.substr(9));
  ASSERT_TRUE(Peer.WaitReceived(50 + 6 + 35));
  // After its 50-byte opening the manager sends an acknowledgement and a completion with flag
  // false.
  EXPECT_EQ(Peer.Received().substr(50), Ack() + Complete(false));
  EXPECT_TRUE(Log.empty());
  ASSERT_EQ(Manager->Connections().size(), 1u);
  // Until the peer's completion arrives no event fires and no peer packet can be sent.
  EXPECT_FALSE(Manager->Connections()[0]->Established());
  EXPECT_FALSE(Manager->SendPeerPacket(Other, "\x02x"));

  Peer.Send(Complete(true) + PeerPacket);
  ASSERT_TRUE(WaitUntil([&] { return Log.size() == 2; }));
  EXPECT_EQ(Log[0], "connected 2002 out");
  EXPECT_EQ(Log[1], "peer 2002 " + icqtest::ToHex(PeerPacket.data(), PeerPacket.size()));
  EXPECT_TRUE(Manager->SendPeerPacket(Other, "\x02" "back"));
  // A payload that does not start with 02 is refused.
  EXPECT_FALSE(Manager->SendPeerPacket(Other, "\x03" "not a peer packet"));
  // 91 = 50 + 6 + 35 bytes already received; the framed "\x02back" adds 7.
  ASSERT_TRUE(Peer.WaitReceived(91 + 7));
  EXPECT_EQ(Peer.Received().substr(91), Frame("\x02" "back"));

  Peer.Close();
  ASSERT_TRUE(WaitUntil([&] { return Log.size() == 3; }));
  EXPECT_EQ(Log[2], "closed 2002");
  // A closed connection is removed from the list.
  EXPECT_TRUE(Manager->Connections().empty());
}

struct RefusedOpening {
  const char* Name;
  Opening Packet;
  const char* Message;
};

// Lets the test framework print a case by its name.
void PrintTo(const RefusedOpening& C, std::ostream* Out) { *Out << C.Name; }

class OpeningChecks : public DirectTest, public ::testing::WithParamInterface<RefusedOpening> {};

TEST_P(OpeningChecks, TheFirstFailedCheckClosesWithItsMessageAndTheRestOfTheBatchIsDropped) {
  Manager->RequestConnection(Other);
  ASSERT_TRUE(Peer.WaitReceived(50));
  Peer.Send(Ack() + Frame(GetParam().Packet.Payload()) + Complete(true) + PeerPacket);
  ASSERT_TRUE(Peer.WaitPeerClosed());
  // The checks of destination, version, byte count and a payload shorter than 36 come before the
  // sender is read, so they name Other; later refusals name the sender field.
  const std::uint32_t uin = GetParam().Packet.Dest != Own || GetParam().Packet.Version < 7 ||
                                    GetParam().Packet.Rest != 43 || GetParam().Packet.Cut < 36
                                ? Other  // refused before the sender is read: still the peer asked for
                                : GetParam().Packet.Sender;
  EXPECT_EQ(Log, std::vector<std::string>{"error " + std::to_string(uin) + " 2 " + GetParam().Message});
  // 50 bytes means the manager sent only its own opening: no acknowledgement, no completion, and
  // no answer to the packets after the bad opening.
  EXPECT_EQ(Peer.Received().size(), 50u) << "nothing answered";
  EXPECT_TRUE(Manager->Connections().empty());
}

// Each case spoils one field of an otherwise valid opening and expects its message.
std::vector<RefusedOpening> Refusals() {
  const char* security = "Direct connection cannot be initialized due to security issues";
  const char* malformed = "Direct connection cannot be initialized due to malformed packet";
  std::vector<RefusedOpening> cases;
  auto add = [&](const char* name, auto spoil, const char* message) {
    Opening o;
    spoil(o);
    cases.push_back({name, o, message});
  };
  add("Version6", [](Opening& o) { o.Version = 6; }, security);
  add("RestNot43", [](Opening& o) { o.Rest = 42; }, malformed);
  add("WrongDestination", [](Opening& o) { o.Dest = 9; }, security);
  add("UnsupportedFlag", [](Opening& o) { o.Flag = 3; },
      "Direct connection cannot be initialized due to unsupported proxy type");
  add("PortsDiffer", [](Opening& o) { o.PortAgain = 4001; }, security);
  add("UnknownSender", [](Opening& o) { o.Sender = 3003; }, "Direct connection cannot be initialized");
  add("WrongCookie", [](Opening& o) { o.Cookie = OtherCookie; }, security);
  // 35 bytes end inside the cookie.
  add("ShorterThanItsLayout", [](Opening& o) { o.Cut = 35; }, malformed);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, OpeningChecks, ::testing::ValuesIn(Refusals()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(DirectTest, Version7AndAShortTailPassTheChecks) {
  Opening o;
  o.Version = 7;
  o.Cut = 36;  // up to the cookie: the rest is not read
  Manager->RequestConnection(Other);
  ASSERT_TRUE(Peer.WaitReceived(50));
  // No acknowledgement is sent here, and the connection still completes.
  Peer.Send(Frame(o.Payload()) + Complete(true));
  ASSERT_TRUE(WaitUntil([&] { return !Log.empty(); }));
  EXPECT_EQ(Log, std::vector<std::string>{"connected 2002 out"});
}

TEST_F(DirectTest, NothingButTheOpeningAndAcknowledgementPassesBeforeTheHandshake) {
  // Each of these frames, sent after the acknowledgement but before the opening, ends the
  // connection with the general message.
  for (const std::string& early : {PeerPacket, Complete(true), Frame(std::string("\x06" "data", 5)),
                                   Frame(std::string("\x00" "ABCD", 5)), Frame("\x07")}) {
    Log.clear();
    Manager->RequestConnection(Other);
    // The scripted peer keeps accepting, so the count tells which accept belongs to this round.
    const std::size_t index = Peer.Connections();
    ASSERT_TRUE(Peer.WaitAccepted(index + 1));
    Peer.Send(Ack() + early + Frame(Opening().Payload()));
    ASSERT_TRUE(Peer.WaitPeerClosed());
    EXPECT_EQ(Log, std::vector<std::string>{"error 2002 2 Direct connection cannot be initialized"});
    // Waits for the removal so that the next RequestConnection opens a fresh connection instead of
    // finding this one.
    ASSERT_TRUE(WaitUntil([&] { return Manager->Connections().empty(); }));
  }
}

TEST_F(DirectTest, AnOversizedFrameClosesAndDropsWhatFollows) {
  Establish();
  // 01 20 is a length of 0x2001 = 8193, so the peer packet before it is delivered and the one
  // after it is not.
  Peer.Send(PeerPacket + std::string("\x01\x20", 2) + PeerPacket);
  ASSERT_TRUE(Peer.WaitPeerClosed());
  ASSERT_EQ(Log.size(), 3u);
  EXPECT_EQ(Log[0].substr(0, 10), "peer 2002 ");
  EXPECT_EQ(Log[1], "error 2002 2 Size of the direct packet exceeds maximum buffer size.");
  EXPECT_EQ(Log[2], "closed 2002");
}

TEST_F(DirectTest, LoggedTrafficAndAPeerPacketWithNoHandler) {
  std::vector<std::string> traffic;
  // Each whole incoming frame is logged with its length prefix.
  Manager->OnPacketLog = [&](TDirectManager* Sender, const std::uint8_t* B, std::uint32_t L, bool In) {
    EXPECT_EQ(Sender, Manager.get());
    traffic.push_back((In ? "in " : "out ") + icqtest::ToHex(B, L));
  };
  Establish();
  Manager->OnPeerPacket = nullptr;
  traffic.clear();
  // An acknowledgement is still taken after the handshake; the 02 packet with no handler and the
  // unknown 09 frame are logged, raise no event and leave the connection open.
  Peer.Send(Ack() + PeerPacket + Frame("\x09"));
  ASSERT_TRUE(WaitUntil([&] { return traffic.size() == 3; }));
  EXPECT_EQ(traffic[0], "in " + icqtest::ToHex(Ack().data(), 6));
  EXPECT_EQ(traffic[1], "in " + icqtest::ToHex(PeerPacket.data(), PeerPacket.size()));
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(Manager->Connections().size(), 1u);
}

TEST_F(DirectTest, FileTraffic) {
  // Nonzero allows file packets on this connection.
  Manager->FileTransfer = 1;
  std::vector<std::string> files;
  Manager->OnFileInit = [&](TDirectClient*, std::uint32_t U, std::uint32_t A, std::uint32_t B, std::uint32_t C,
                            const std::string& Name) {
    files.push_back("init " + std::to_string(U) + " " + std::to_string(A) + std::to_string(B) + std::to_string(C) +
                    " " + Name);
  };
  Manager->OnFileRequest = [&](TDirectClient* Sender, const icq::TDirectFileRequest& R, const std::string& Name,
                               std::uint32_t A, std::uint32_t B) {
    EXPECT_EQ(Sender->FileIndex(), R.Index);
    files.push_back("request " + std::to_string(R.UIN) + " #" + std::to_string(R.Index) + " " +
                    std::to_string(R.Value) + " " + Name + " " + std::to_string(A) + " " + std::to_string(B));
  };
  Manager->OnFileData = [&](TDirectClient*, std::uint32_t, const std::uint8_t* D, std::uint32_t L, bool Last) {
    files.push_back("data " + std::to_string(L) + (Last ? " last " : " more ") + std::string(1, static_cast<char>(D[0])));
  };
  Establish();
  // Set-up: type 00, four bytes, the little-endian numbers 1, 2 and 3 (which OnFileInit shows as
  // "123"), then a name with a two-byte length that counts its terminator.
  const std::string setup = std::string("\x00" "ABCD", 5) + Le(1, 4) + Le(2, 4) + Le(3, 4) + Le(4, 2) + std::string("bob\0", 4);
  // It starts with 02, so it is both a peer packet and a file request: name f1, a one-byte field,
  // 7, four skipped bytes, then 9.
  const std::string request = std::string("\x02\x00", 2) + Le(3, 2) + std::string("f1\0", 3) + Le(1, 2) +
                              std::string(1, '\0') + Le(7, 4) + "SKIP" + Le(9, 4);
  // A piece whose data is exactly 2047 bytes is reported as not last; the 1-byte and 2048-byte
  // pieces after it are last.
  const std::string full = "\x06" + std::string(2047, 'a');
  // The cut 20-byte set-up at the end is dropped without an event or a reply.
  Peer.Send(Frame(setup) + Frame(request) + Frame(full) + Frame("\x06z") + Frame("\x06" + std::string(2048, 'b')) +
            Frame(setup.substr(0, 20)));
  ASSERT_TRUE(WaitUntil([&] { return files.size() == 5; }));
  EXPECT_EQ(files, (std::vector<std::string>{"init 2002 123 bob", "request 2002 #1 9 f1 7 9", "data 2047 more a",
                                             "data 1 last z", "data 2048 last b"}));
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0], "peer 2002 " + icqtest::ToHex(Frame(request).data(), Frame(request).size()));
  // The set-up is answered with 100 and the own number; the cut one is dropped.
  icq::TPacketBuffer reply;
  icq::BuildFileSetupReply(reply, 100, "1001");
  // Offset 91 is past the handshake bytes.
  ASSERT_TRUE(Peer.WaitReceived(91 + Frame(Bytes(reply)).size()));
  EXPECT_EQ(Peer.Received().substr(91), Frame(Bytes(reply)));

  // File data is now refused and closes the connection; Log[0] is the request's peer entry, so the
  // error is Log[1].
  Manager->FileTransfer = 0;
  Peer.Send(Frame("\x06z"));
  ASSERT_TRUE(Peer.WaitPeerClosed());
  EXPECT_EQ(Log.back(), "closed 2002");
  EXPECT_EQ(Log[1], "error 2002 2 Received file data packet not on a filetransfer connection.");
}

// Without OnFileData the 2047-byte piece keeps the connection open, and the last piece closes it
// with no error.
TEST_F(DirectTest, FileDataWithNoHandlerClosesOnTheLastPiece) {
  Manager->FileTransfer = 1;
  Establish();
  Peer.Send(Frame("\x06" + std::string(2047, 'a')));
  Peer.Send(Frame("\x06z"));
  ASSERT_TRUE(Peer.WaitPeerClosed());
  EXPECT_EQ(Log, std::vector<std::string>{"closed 2002"});
}

TEST_F(DirectTest, RequestConnectionTwiceAndWithoutARecord) {
  Manager->RequestConnection(Other);
  // A second request for a number that already has a connection adds none.
  Manager->RequestConnection(Other);
  EXPECT_EQ(Manager->Connections().size(), 1u);
  ASSERT_TRUE(Peer.WaitAccepted(1));
  Manager->RequestConnection(3003);  // no record: closes before returning, silently
  EXPECT_EQ(Manager->Connections().size(), 1u);
  EXPECT_TRUE(Log.empty());
}

TEST_F(DirectTest, AddPeerUpdatesInPlace) {
  // 3003 is appended, while Other keeps index 0 and is overwritten there, with Reserved left 0.
  Manager->AddPeer(3003, 1, 2, 3, 4);
  Manager->AddPeer(Other, 9, 8, 7, 6);
  ASSERT_EQ(Manager->Peers().size(), 2u);
  icq::TDirectPeer record;
  std::size_t index = 9;
  ASSERT_TRUE(Manager->FindPeer(Other, record, &index));
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(record.Cookie, 9u);
  EXPECT_EQ(record.ExternalIP, 8u);
  EXPECT_EQ(record.InternalIP, 7u);
  EXPECT_EQ(record.Port, 6);
  EXPECT_EQ(record.Reserved, 0u);
  // A miss returns false; index still reads 0 from the hit above.
  EXPECT_FALSE(Manager->FindPeer(4004, record, &index));
  EXPECT_EQ(index, 0u);
}

// ---- The accepting side.

class AcceptingTest : public DirectTest {
 protected:
  void SetUp() override {
    DirectTest::SetUp();
    // Listening picks a port, so ListenPort is no longer 0.
    ASSERT_TRUE(Manager->Listen());
    ASSERT_NE(Manager->ListenPort, 0);
  }
  std::unique_ptr<QTcpSocket> Dial(bool WaitConnected = true) {
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost("127.0.0.1", Manager->ListenPort);
    if (WaitConnected) {
      EXPECT_TRUE(WaitUntil([&] { return s->state() == QAbstractSocket::ConnectedState; }));
    }
    return s;
  }
  // Bytes may come over several reads, so they are collected until N have arrived.
  static std::string ReadAtLeast(QTcpSocket& S, std::size_t N, std::string& Got) {
    WaitUntil([&] {
      Got += S.readAll().toStdString();
      return Got.size() >= N;
    });
    return Got;
  }
  // Reads away anything pending until the manager has closed the socket.
  static bool WaitGone(QTcpSocket& S) {
    return WaitUntil([&] {
      S.readAll();
      return S.state() == QAbstractSocket::UnconnectedState;
    });
  }
};

TEST_F(AcceptingTest, AcceptedSideChecksAnswersAndCompletes) {
  auto s = Dial();
  Opening o;
  // The ports inside must match the manager's listening port for the opening to pass.
  o.Port = o.PortAgain = Manager->ListenPort;
  const std::string opening = Frame(o.Payload());
  s->write(opening.data(), static_cast<qint64>(opening.size()));
  std::string got;
  // 56 = the 6-byte acknowledgement plus the manager's own 50-byte opening, which puts the local
  // address in both address fields.
  ReadAtLeast(*s, 56, got);
  icq::TPacketBuffer buf;
  icq::BuildDirectInit(buf, OtherCookie, Other, false, icq::LocalAddress(), icq::LocalAddress(), Manager->ListenPort,
                       Own);
  EXPECT_EQ(got, Ack() + Frame(Bytes(buf)));
  // Here the peer sends the completion with flag false and the manager answers with flag true, the
  // reverse of the opening side.
  const std::string finish = Ack() + Complete(false);
  s->write(finish.data(), static_cast<qint64>(finish.size()));
  ReadAtLeast(*s, 56 + 35, got);
  EXPECT_EQ(got.substr(56), Complete(true));
  ASSERT_TRUE(WaitUntil([&] { return !Log.empty(); }));
  EXPECT_EQ(Log, std::vector<std::string>{"connected 2002 in"});
  ASSERT_TRUE(Manager->Connections()[0]->Incoming());
}

TEST_F(AcceptingTest, StrangersAreRefusedAndHeardOnlyAsErrors) {
  Opening wrongCookie;
  wrongCookie.Cookie = 0;
  Opening stranger;
  stranger.Sender = 7777;
  for (const std::string& bytes : {std::string("garbage that is no frame at all"), Frame(wrongCookie.Payload()),
                                   PeerPacket + Frame(Opening().Payload()), Frame(stranger.Payload())}) {
    auto s = Dial();
    s->write(bytes.data(), static_cast<qint64>(bytes.size()));
    ASSERT_TRUE(WaitGone(*s));
  }
  // Only OnDirectError hears these four; none of them connects.
  ASSERT_EQ(Log.size(), 4u);
  for (const std::string& line : Log) EXPECT_EQ(line.substr(0, 6), "error ");
  // The first two bytes of the text read as a length far over the limit; no opening was read, so
  // the number is 0.
  EXPECT_EQ(Log[0], "error 0 2 Size of the direct packet exceeds maximum buffer size.");
  EXPECT_EQ(Log[1], "error 2002 2 Direct connection cannot be initialized due to security issues");
  // A peer packet before the opening gets the general message, still with number 0.
  EXPECT_EQ(Log[2], "error 0 2 Direct connection cannot be initialized");
  EXPECT_EQ(Log[3], "error 7777 2 Direct connection cannot be initialized");
}

TEST_F(AcceptingTest, BoundOnConnectionsInTheirHandshakeAndTheTimeOut) {
  // Two connections may wait in their handshake at once, each for 1500 ms.
  Manager->MaxPendingIncoming = 2;
  Manager->HandshakeTimeOut = 1500;
  auto a = Dial();
  auto b = Dial();
  ASSERT_TRUE(WaitUntil([&] { return Manager->Connections().size() == 2; }));
  // A third one over the bound is closed at once, with no event and without being counted.
  auto c = Dial(false);  // accepted and closed at once
  ASSERT_TRUE(WaitGone(*c));
  EXPECT_EQ(Manager->Connections().size(), 2u);
  ASSERT_TRUE(WaitGone(*a));
  ASSERT_TRUE(WaitGone(*b));
  // The two waiting ones time out, each with the general message and number 0.
  EXPECT_EQ(Log, (std::vector<std::string>{"error 0 2 Direct connection cannot be initialized",
                                           "error 0 2 Direct connection cannot be initialized"}));
}

TEST_F(AcceptingTest, OutOfDescriptorsTheManagerSaysSoOnceAndAcceptsWhenAConnectionCloses) {
  // Only a connection that closes can end this pause.
  Manager->AcceptRetryDelay = 60000;
  ASSERT_TRUE(Manager->Listen());
  auto a = Dial();
  ASSERT_TRUE(WaitUntil([&] { return Manager->Connections().size() == 1; }));
  // Made before the descriptors run out, so this socket can still connect.
  const int b = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(b, 0);
  {
    icqtest::DescriptorFill fill;
    ASSERT_TRUE(fill.Full());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(Manager->ListenPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The system completes the connection although the manager cannot accept it yet.
    ASSERT_EQ(::connect(b, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string garbage = "garbage that is no frame at all";
    ASSERT_EQ(::send(b, garbage.data(), garbage.size(), MSG_NOSIGNAL), static_cast<ssize_t>(garbage.size()));
    ASSERT_TRUE(WaitUntil([&] { return !Log.empty(); }));
    // The manager reports the shortage once and keeps listening.
    EXPECT_EQ(Log, std::vector<std::string>{"error 0 2 Cannot accept connections: too many open files"});
    EXPECT_TRUE(Manager->Listening());
    // The first connection ends: its descriptor takes the waiting peer, whose garbage is
    // then heard.
    a->abort();
    ASSERT_TRUE(WaitUntil([&] { return Log.size() == 2; }));
    EXPECT_EQ(Log[1], "error 0 2 Size of the direct packet exceeds maximum buffer size.");
  }
  ::close(b);
}

TEST(DirectManagers, TwoManagersConnectAndTalk) {
  std::vector<std::string> logA;
  std::vector<std::string> logB;
  auto a = MakeManager(Own, OwnCookie, logA);
  auto b = MakeManager(Other, OtherCookie, logB);
  ASSERT_TRUE(a->Listen());
  ASSERT_TRUE(b->Listen());
  a->AddPeer(Other, OtherCookie, Loopback, Loopback, b->ListenPort);
  b->AddPeer(Own, OwnCookie, Loopback, Loopback, a->ListenPort);
  // For this pair a is the side that opens and b is not.
  EXPECT_TRUE(a->OpensTo(Other));
  EXPECT_FALSE(b->OpensTo(Own));
  a->RequestConnection(Other);
  ASSERT_TRUE(WaitUntil([&] { return !logA.empty() && !logB.empty(); }));
  EXPECT_EQ(logA, std::vector<std::string>{"connected 2002 out"});
  EXPECT_EQ(logB, std::vector<std::string>{"connected 1001 in"});
  EXPECT_TRUE(a->SendPeerPacket(Other, "\x02" "from a"));
  EXPECT_TRUE(b->SendPeerPacket(Own, "\x02" "from b"));
  ASSERT_TRUE(WaitUntil([&] { return logA.size() == 2 && logB.size() == 2; }));
  EXPECT_EQ(logA[1], "peer 2002 " + icqtest::ToHex(Frame("\x02" "from b").data(), 9));
  EXPECT_EQ(logB[1], "peer 1001 " + icqtest::ToHex(Frame("\x02" "from a").data(), 9));
  // Destroying b closes its side, and a hears the close.
  b.reset();
  ASSERT_TRUE(WaitUntil([&] { return logA.size() == 3; }));
  EXPECT_EQ(logA[2], "closed 2002");
}

TEST(DirectManagers, AManagerWithAProxyDoesNotListen) {
  TDirectManager m;
  m.ProxyType = icq::ProxySocks5;
  m.ListenPort = 5000;
  // With a proxy set, Listen succeeds without listening and clears ListenPort.
  EXPECT_TRUE(m.Listen());
  EXPECT_FALSE(m.Listening());
  EXPECT_EQ(m.ListenPort, 0);
}

// ---- Destruction from inside every event: the manager (and with it the connection
// whose event is running) goes; nothing is touched afterwards (AddressSanitizer watches).

class DestroyInside : public DirectTest, public ::testing::WithParamInterface<const char*> {};

// Only the chosen event's handler destroys the manager; the script then walks through every event
// so that the chosen one is reached.
TEST_P(DestroyInside, Event) {
  const std::string event = GetParam();
  bool gone = false;
  auto destroy = [&] {
    Manager.reset();
    gone = true;
  };
  Manager->FileTransfer = 1;
  if (event == "connected") Manager->OnDirectConnected = [&](TDirectClient*, std::uint32_t, bool) { destroy(); };
  if (event == "peer")
    Manager->OnPeerPacket = [&](TDirectClient*, std::uint32_t, const icq::TPacketBuffer&, std::uint32_t) { destroy(); };
  if (event == "error")
    Manager->OnDirectError = [&](TDirectClient*, std::uint32_t, std::uint8_t, const std::string&) { destroy(); };
  if (event == "closed") Manager->OnDirectClosed = [&](TDirectClient*, std::uint32_t) { destroy(); };
  if (event == "log")
    Manager->OnPacketLog = [&](TDirectManager*, const std::uint8_t*, std::uint32_t, bool In) {
      // Only incoming traffic destroys, so the manager's own first send does not.
      if (In) destroy();
    };
  if (event == "fileinit")
    Manager->OnFileInit = [&](TDirectClient*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                              const std::string&) { destroy(); };
  if (event == "filerequest")
    Manager->OnFileRequest = [&](TDirectClient*, const icq::TDirectFileRequest&, const std::string&, std::uint32_t,
                                 std::uint32_t) { destroy(); };
  if (event == "filedata")
    Manager->OnFileData = [&](TDirectClient*, std::uint32_t, const std::uint8_t*, std::uint32_t, bool) { destroy(); };

  Manager->RequestConnection(Other);
  ASSERT_TRUE(Peer.WaitReceived(50));
  // A set-up whose name is just its terminator, and a request with an empty name.
  const std::string setup = std::string("\x00" "ABCD", 5) + Le(1, 4) + Le(2, 4) + Le(3, 4) + Le(1, 2) + std::string(1, '\0');
  const std::string request = std::string("\x02\x00", 2) + Le(1, 2) + std::string(1, '\0') + Le(1, 2) +
                              std::string(1, '\0') + Le(7, 4) + "SKIP" + Le(9, 4);
  std::string script = Ack() + Frame(Opening().Payload()) + Complete(true);
  // For "error" the handshake is replaced by a peer packet before the opening, which is refused at
  // once.
  if (event == "error") script = Frame("\x02" "early");
  // After the handshake the set-up raises fileinit, the request raises peer and filerequest,
  // "\x06z" raises filedata, and FF FF as a length of 65535 raises the error and then the close.
  script += Frame(setup) + Frame(request) + Frame("\x06z") + std::string("\xFF\xFF", 2);
  Peer.Send(script);
  // Ends once the chosen handler has destroyed the manager.
  EXPECT_TRUE(WaitUntil([&] { return gone; }));
}

INSTANTIATE_TEST_SUITE_P(Events, DestroyInside,
                         ::testing::Values("connected", "peer", "error", "closed", "log", "fileinit", "filerequest",
                                           "filedata"));

}  // namespace
