// Messaging between raw clients signed on to an in-process server: messages that arrive
// together in one read, or with one cut across two reads, are each relayed whole and in order.
#include "tests/server/ServerFixture.h"

#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

namespace servertest {
namespace {

using icq::server::TServer;

std::string Be16(std::uint16_t Value) { return {static_cast<char>(Value >> 8), static_cast<char>(Value & 0xFF)}; }

/// The message TLV of a message: type 2 with a plain text on channel 1, type 5 with the
/// text as it is on channel 2.
std::string MessageTlv(std::uint16_t Channel, const std::string& Text) {
  if (Channel == 2) return Tlv(0x0005, Text);
  return Tlv(0x0002, std::string("\x05\x01\x00\x01\x01", 5) + "\x01\x01" + Be16(static_cast<std::uint16_t>(Text.size() + 4)) +
                         std::string(4, '\0') + Text);
}

class Relay : public ::testing::Test {
 protected:
  void SetUp() override {
    Server = std::make_unique<TServer>(InProcessSettings());
    ASSERT_TRUE(Server->Start()) << Server->Error();
  }
  std::unique_ptr<TRawUser> SignOn() {
    TTestClient registrar;
    const std::uint32_t uin = registrar.RegisterAndWait(Server->LoginPort(), "pw");
    EXPECT_NE(uin, 0u);
    const std::size_t before = Server->Session().Online();
    auto user = std::make_unique<TRawUser>(*Server, uin);
    EXPECT_TRUE(icqtest::WaitUntil([&] { return Server->Session().Online() == before + 1; }));
    return user;
  }
  std::unique_ptr<TServer> Server;
};

TEST_F(Relay, FramesOfOneReadAreRelayedWholeAndInOrder) {
  auto ann = SignOn();
  auto bob = SignOn();
  struct TSent {
    std::string Head;
    std::string Tlv;
  };
  // Lengths that differ by far, so that a later frame would overwrite an earlier one's bytes.
  const struct {
    std::uint16_t Channel;
    std::string Text;
  } messages[] = {
      {1, std::string(3000, 'a')}, {1, "b"},  {2, std::string(700, 'c') + "\xE9"},
      {1, std::string(40, 'd')},   {1, "ee"}, {1, std::string(5000, 'f') + "fin"},
  };
  std::vector<TSent> sent;
  std::string stream;
  for (std::size_t i = 0; i < std::size(messages); ++i) {
    const TSent one{std::string(7, static_cast<char>('0' + i)) + '\0' + Be16(messages[i].Channel),
                    MessageTlv(messages[i].Channel, messages[i].Text)};
    stream += ann->CommandFrame(0x0004, 0x0006, one.Head + static_cast<char>(std::to_string(bob->UIN).size()) +
                                                     std::to_string(bob->UIN) + one.Tlv,
                                static_cast<std::uint32_t>(0x200 + i));
    sent.push_back(one);
  }
  // All frames but the last half of the last one in one write; the rest once the server
  // has relayed what came whole.
  const std::size_t cut = stream.size() - 2500;
  ann->Send(std::string_view(stream).substr(0, cut));
  ASSERT_TRUE(bob->WaitFor(0x0004, 0x0007, sent.size() - 1));
  EXPECT_EQ(bob->Bodies(0x0004, 0x0007).size(), sent.size() - 1);
  ann->Send(std::string_view(stream).substr(cut));
  ASSERT_TRUE(bob->WaitFor(0x0004, 0x0007, sent.size()));

  const auto got = bob->Bodies(0x0004, 0x0007);
  ASSERT_EQ(got.size(), sent.size());
  const std::string from = static_cast<char>(std::to_string(ann->UIN).size()) + std::to_string(ann->UIN);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_GE(got[i].size(), sent[i].Head.size() + from.size() + sent[i].Tlv.size());
    EXPECT_EQ(got[i].substr(0, sent[i].Head.size() + from.size()), sent[i].Head + from);
    EXPECT_EQ(got[i].substr(got[i].size() - sent[i].Tlv.size()), sent[i].Tlv);
  }
  // No refusal reached the sender.
  EXPECT_TRUE(ann->Bodies(0x0004, 0x0001).empty());
}

}  // namespace
}  // namespace servertest
