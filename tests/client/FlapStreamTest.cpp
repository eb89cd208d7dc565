// Frame reassembly: a table of byte streams fed whole, in pieces of every size and cut at
// every point, plus the same stream over a real loopback connection.
#include "client/ICQNet.h"
#include "tests/client/ClientFixture.h"

#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace clienttest {
namespace {

using icq::TFlapHeader;
using icq::TICQNet;
using Lines = std::vector<std::string>;
using icqtest::WaitUntil;

/// Hooks the frame, log, error and disconnect events of a TICQNet and records them.
struct NetEvents {
  // Every event appends one line here, in arrival order. Tests compare the whole list.
  Lines Got;
  // Set by OnError, so that Feed stops feeding as a closed connection would.
  bool Failed = false;

  void Hook(TICQNet& Net) {
    // Incoming raw bytes are logged as "log " followed by their hex. Outgoing ones are logged with
    // "sent ".
    Net.OnPacketLog = [this](icq::TProxySock*, const std::uint8_t* Buffer, std::uint32_t Len, bool Incoming) {
      Got.push_back(std::string(Incoming ? "log " : "sent ") + HexOf({reinterpret_cast<const char*>(Buffer), Len}));
    };
    Net.OnFlapReceived = [this](const TFlapHeader& H, const std::uint8_t* Body) {
      char head[64];
      // The header fields go into the line, so a wrong channel, sequence or length shows up even
      // when the body matches.
      std::snprintf(head, sizeof head, "frame %02X ch%u seq%04X len%u ", H.Marker, H.Channel, H.Sequence, H.Length);
      Got.push_back(head + HexOf({reinterpret_cast<const char*>(Body), H.Length}));
    };
    Net.OnError = [this](icq::TProxySock*, std::uint8_t Kind, const std::string& Message) {
      Got.push_back("error " + std::to_string(Kind) + " " + Message);
      Failed = true;
    };
    Net.OnDisconnect = [this](icq::TProxySock*) { Got.push_back("disconnect"); };
  }
  bool Has(const std::string& Line) const { return std::find(Got.begin(), Got.end(), Line) != Got.end(); }
};

// Mirrors the OnFlapReceived line with the marker fixed at 2A. For example, channel 2, sequence
// 0x1234 and five data bytes give "frame 2A ch2 seq1234 len5 " followed by the hex of the data.
std::string FrameLine(std::uint8_t Channel, std::uint16_t Seq, const std::string& Data) {
  char head[64];
  std::snprintf(head, sizeof head, "frame 2A ch%u seq%04X len%zu ", Channel, Seq, Data.size());
  return head + HexOf(Data);
}

// A correctly received frame yields two lines: the log of its raw bytes, then its frame line.
Lines Received(const std::string& Frame, std::uint8_t Channel, std::uint16_t Seq, const std::string& Data) {
  return {"log " + HexOf(Frame), FrameLine(Channel, Seq, Data)};
}

Lines operator+(Lines A, const Lines& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

struct StreamCase {
  const char* Name;
  std::string Stream;
  Lines Expected;  // up to the first error, after which the connection is gone
};

// gtest prints a case by its name instead of dumping its bytes.
void PrintTo(const StreamCase& Case, std::ostream* Out) { *Out << Case.Name; }

std::vector<StreamCase> Cases() {
  const std::string data(5, '\x5A');
  const std::string one = Flap(2, 0x1234, data);
  const std::string empty = Flap(1, 0xFFFF, "");
  // 8192 data bytes is the largest length accepted. The next case declares one byte more.
  const std::string largest = Flap(2, 7, std::string(8192, '\x01'));
  // Length 0x2001 is 8193, one byte over the limit, so the error comes from the header alone,
  // after the good frame in front of it.
  std::string tooLong = Bytes("2A 02 00 01 20 01");  // declares 8193 data bytes
  tooLong.append(8193, '\x02');
  // Marker 2B instead of 2A, with a complete four-byte body. The good frame after it in the
  // WrongMarker case is never reported.
  const std::string wrongMarker = Bytes("2B 02 00 01 00 04 01 02 03 04");
  return {
      {"OneFrame", one, Received(one, 2, 0x1234, data)},
      {"TwoFrames", one + empty, Received(one, 2, 0x1234, data) + Received(empty, 1, 0xFFFF, "")},
      {"EmptyFrame", empty, Received(empty, 1, 0xFFFF, "")},
      {"LargestFrame", largest, Received(largest, 2, 7, std::string(8192, '\x01'))},
      {"LengthOverLimit", one + tooLong,
       Received(one, 2, 0x1234, data) +
           Lines{"error 4 Length of received packet exceeds maximum supported by protocol. Len = 8193"}},
      {"WrongMarker", wrongMarker + one, Lines{"error 4 Received malformed packet"}},
  };
}

class FlapStream : public ::testing::TestWithParam<StreamCase> {
 protected:
  /// Feeds the stream in pieces of the given sizes (the last one repeated) and stops at
  /// the first error, as the closed connection would.
  Lines Feed(const std::vector<std::size_t>& Pieces) {
    // A fresh TICQNet per feed means no buffered bytes carry over from one piece size to the next.
    TICQNet net;
    NetEvents events;
    events.Hook(net);
    const std::string& s = GetParam().Stream;
    std::size_t at = 0;
    // The loop ends when the stream is used up or an error was reported. Bytes after an error are
    // never fed.
    for (std::size_t i = 0; at < s.size() && !events.Failed; ++i) {
      // The piece index is clamped to the last entry. Pieces {3, 100} on a 10-byte stream feed 3
      // bytes, then 7.
      const std::size_t n = std::min(Pieces[std::min(i, Pieces.size() - 1)], s.size() - at);
      net.DataReceived(reinterpret_cast<const std::uint8_t*>(s.data() + at), static_cast<std::uint32_t>(n));
      at += n;
    }
    return events.Got;
  }
};

TEST_P(FlapStream, WholeStreamInOneChunk) { EXPECT_EQ(Feed({GetParam().Stream.size()}), GetParam().Expected); }

TEST_P(FlapStream, PiecesOfEverySize) {
  // Piece sizes stop at 64 so that the 8198-byte streams are not fed thousands of times in
  // one-byte pieces.
  const std::size_t limit = std::min<std::size_t>(GetParam().Stream.size(), 64);
  for (std::size_t size = 1; size <= limit; ++size) {
    SCOPED_TRACE("piece size " + std::to_string(size));
    ASSERT_EQ(Feed({size}), GetParam().Expected);
  }
}

TEST_P(FlapStream, CutAtEveryPoint) {
  const std::size_t size = GetParam().Stream.size();
  // Every cut from 1 to 40 is tried, then every 997th (1037, 2034, …), so header boundaries are
  // covered closely and long bodies sparsely.
  for (std::size_t cut = 1; cut < size; cut += cut < 40 ? 1 : 997) {
    SCOPED_TRACE("cut after " + std::to_string(cut));
    ASSERT_EQ(Feed({cut, size}), GetParam().Expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, FlapStream, ::testing::ValuesIn(Cases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Nine of the ten bytes leave the splitter waiting with all nine buffered. The tenth byte
// completes the declared frame (6 header bytes plus 4), and only then is the marker rejected.
TEST(FlapStreamState, WrongMarkerIsJudgedOnlyOnceTheDeclaredFrameIsIn) {
  TICQNet net;
  NetEvents events;
  events.Hook(net);
  const std::string bad = Bytes("2B 02 00 01 00 04 01 02 03 04");
  net.DataReceived(reinterpret_cast<const std::uint8_t*>(bad.data()), 9);
  EXPECT_TRUE(events.Got.empty());
  EXPECT_EQ(net.Splitter().Buffered(), 9u);
  net.DataReceived(reinterpret_cast<const std::uint8_t*>(bad.data()) + 9, 1);
  EXPECT_EQ(events.Got, Lines{"error 4 Received malformed packet"});
}

TEST(FlapStreamState, ConnectStartsTheNextFrameFromItsFirstByte) {
  TICQNet net;
  NetEvents events;
  events.Hook(net);
  const std::string frame = Flap(2, 1, "ab");
  // Seven of the frame's eight bytes: a complete header plus one body byte.
  net.DataReceived(reinterpret_cast<const std::uint8_t*>(frame.data()), 7);  // header and one byte
  net.Host = "127.0.0.1";
  net.Port = icqtest::RefusedPort();
  // Whatever the connect attempt does, Connect must have emptied the splitter of the half frame.
  net.Connect();
  EXPECT_EQ(net.Splitter().Buffered(), 0u);
  EXPECT_FALSE(net.Splitter().HeaderDone());
  net.Disconnect();
  // Lines raised by the failed connect and by the disconnect are dropped, so only the parse of the
  // fresh frame is checked.
  events.Got.clear();
  net.DataReceived(reinterpret_cast<const std::uint8_t*>(frame.data()), static_cast<std::uint32_t>(frame.size()));
  EXPECT_EQ(events.Got, Received(frame, 2, 1, "ab"));
}

// ---- Over a real connection.

class FlapConnection : public ::testing::Test {
 protected:
  // Waits for one more accepted connection than before, so the same peer can be opened again after
  // a close.
  void Open(TICQNet& N, icqtest::ScriptedPeer& P) {
    N.Host = "127.0.0.1";
    N.Port = P.Port();
    N.Connect();
    ASSERT_TRUE(P.WaitAccepted(P.Connections() + 1));
    ASSERT_TRUE(WaitUntil([&] { return N.Connected(); }));
  }

  icqtest::ScriptedPeer Peer;
  TICQNet Net;
  NetEvents Events;
};

// The frames are 3006, 6 and 8198 bytes long. The last one is split across two sends, so it is
// reassembled from separate reads. Six lines are two per frame.
TEST_F(FlapConnection, FramesArriveWholeWhateverTheReads) {
  Events.Hook(Net);
  Open(Net, Peer);
  const std::string a = Flap(2, 1, std::string(3000, 'a'));
  const std::string b = Flap(1, 2, "");
  const std::string c = Flap(2, 3, std::string(8192, 'c'));
  Peer.Send(a + b + c.substr(0, 100));
  Peer.Send(c.substr(100));
  ASSERT_TRUE(WaitUntil([&] { return Events.Got.size() == 6; }));
  EXPECT_EQ(Events.Got, Received(a, 2, 1, std::string(3000, 'a')) + Received(b, 1, 2, "") +
                            Received(c, 2, 3, std::string(8192, 'c')));
}

TEST_F(FlapConnection, OverlongFrameClosesTheConnection) {
  Events.Hook(Net);
  Open(Net, Peer);
  // Besides the 8193-byte header, only two body bytes are sent: the length is refused from the
  // header alone.
  Peer.Send(Bytes("2A 02 00 01 20 01 00 00"));
  ASSERT_TRUE(Peer.WaitPeerClosed());
  EXPECT_EQ(Events.Got, (Lines{"error 4 Length of received packet exceeds maximum supported by protocol. Len = 8193",
                               "disconnect"}));
}

TEST_F(FlapConnection, WrongMarkerClosesTheConnectionAndReconnectingStartsAfresh) {
  Events.Hook(Net);
  Open(Net, Peer);
  // The good frame follows the bad one in the same send, yet it is never reported, because the
  // connection is closed first.
  Peer.Send(Bytes("2B 02 00 01 00 04 01 02 03 04") + Flap(2, 5, "x"));
  ASSERT_TRUE(Peer.WaitPeerClosed());
  EXPECT_EQ(Events.Got, (Lines{"error 4 Received malformed packet", "disconnect"}));
  Events.Got.clear();
  Open(Net, Peer);
  const std::string f = Flap(2, 6, "y");
  Peer.Send(f);
  // After reconnecting, the sequence-6 frame parses normally, so nothing of the dropped "x" frame
  // was kept.
  ASSERT_TRUE(WaitUntil([&] { return Events.Got.size() == 2; }));
  EXPECT_EQ(Events.Got, Received(f, 2, 6, "y"));
}

TEST_F(FlapConnection, RestartFromAHandlerDropsTheRestOfTheOldStream) {
  icqtest::ScriptedPeer second;
  Events.Hook(Net);
  // This handler replaces the one Hook set, so frame lines here carry only the sequence number.
  Net.OnFlapReceived = [&](const TFlapHeader& H, const std::uint8_t*) {
    Events.Got.push_back("frame seq" + std::to_string(H.Sequence));
    if (H.Sequence == 1) {
      // Disconnect raises the "disconnect" line expected between the two streams.
      Net.Disconnect();
      Net.Host = "127.0.0.1";
      Net.Port = second.Port();
      Net.Connect();
    }
  };
  Open(Net, Peer);
  // The first server's second frame is cut: its start must not mingle with the new stream.
  Peer.Send(Flap(2, 1, "a") + Flap(2, 2, "bb").substr(0, 4));
  ASSERT_TRUE(second.WaitAccepted());
  second.Send(Flap(2, 3, "c"));
  ASSERT_TRUE(WaitUntil([&] { return Events.Has("frame seq3"); }));
  EXPECT_EQ(Events.Got, (Lines{"log " + HexOf(Flap(2, 1, "a")), "frame seq1", "disconnect",
                               "log " + HexOf(Flap(2, 3, "c")), "frame seq3"}));
}

TEST_F(FlapConnection, DisconnectFromAHandlerDropsTheFramesBehind) {
  Events.Hook(Net);
  // Disconnecting inside the handler must stop the delivery of the sequence-2 frame from the same
  // read.
  Net.OnFlapReceived = [&](const TFlapHeader& H, const std::uint8_t*) {
    Events.Got.push_back("frame seq" + std::to_string(H.Sequence));
    Net.Disconnect();
  };
  Open(Net, Peer);
  Peer.Send(Flap(2, 1, "a") + Flap(2, 2, "b"));
  ASSERT_TRUE(Peer.WaitPeerClosed());
  EXPECT_EQ(Events.Got, (Lines{"log " + HexOf(Flap(2, 1, "a")), "frame seq1", "disconnect"}));
}

TEST_F(FlapConnection, DestroyedFromAHandlerTouchesNothingAfterwards) {
  auto net = std::make_unique<TICQNet>();
  int frames = 0;
  // Destroying the TICQNet inside its own frame event must leave the second frame undelivered. The
  // peer's close shows the socket went with it.
  net->OnFlapReceived = [&](const TFlapHeader&, const std::uint8_t*) {
    ++frames;
    net.reset();
  };
  Open(*net, Peer);
  Peer.Send(Flap(2, 1, "a") + Flap(2, 2, "b"));
  ASSERT_TRUE(Peer.WaitPeerClosed());
  EXPECT_EQ(frames, 1);
}

TEST_F(FlapConnection, DestroyedFromTheLogOrTheErrorTouchesNothingAfterwards) {
  for (int which = 0; which < 2; ++which) {
    auto net = std::make_unique<TICQNet>();
    int flaps = 0;
    net->OnFlapReceived = [&](const TFlapHeader&, const std::uint8_t*) { ++flaps; };
    // Case 0 destroys the TICQNet in the log of the first incoming bytes, before any frame event.
    if (which == 0)
      net->OnPacketLog = [&](icq::TProxySock*, const std::uint8_t*, std::uint32_t, bool) { net.reset(); };
    else
      net->OnError = [&](icq::TProxySock*, std::uint8_t, const std::string&) { net.reset(); };
    Open(*net, Peer);
    // Case 1 sends a 2B-marked empty frame followed by a valid one. The error on the first
    // destroys the net, so the second never arrives and flaps stays 0.
    Peer.Send(which == 0 ? Flap(2, 1, "a") : Bytes("2B 02 00 01 00 00 2A 02 00 02 00 00"));
    ASSERT_TRUE(Peer.WaitPeerClosed());
    EXPECT_EQ(flaps, 0);
    EXPECT_EQ(net, nullptr);
  }
}

}  // namespace
}  // namespace clienttest
