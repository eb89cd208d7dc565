// caldrin-server against a client written from the protocol alone, raw frames on a socket:
// registration, the MD5 login of family 0x17 and the whole sign-on of the clients of the
// time, each request with an id of the client's choosing, each answer checked for its id,
// family and subtype; and the refusals that keep the connection up.
#include "tests/server/ServerFixture.h"

#include "tests/support/EventLoop.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace servertest {
namespace {

using icq::server::TServer;
using icq::server::TServerSettings;

constexpr char ClientText[] = "AOL Instant Messenger (SM)";

std::string Be16(std::uint16_t V) { return {static_cast<char>(V >> 8), static_cast<char>(V & 0xFF)}; }
std::string Be32(std::uint32_t V) { return Be16(static_cast<std::uint16_t>(V >> 16)) + Be16(static_cast<std::uint16_t>(V)); }
std::uint32_t ReadBe(std::string_view Bytes, std::size_t At, std::size_t Size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < Size; ++i) value = value << 8 | static_cast<std::uint8_t>(Bytes[At + i]);
  return value;
}

std::string Md5(std::string_view Bytes) {
  return QCryptographicHash::hash(QByteArray(Bytes.data(), static_cast<qsizetype>(Bytes.size())),
                                  QCryptographicHash::Md5)
      .toStdString();
}

/// One frame as received: its channel and data, and for a command its SNAC header.
struct TIn {
  std::uint8_t Channel = 0;
  std::string Data;
  std::uint16_t Family = 0;
  std::uint16_t SubType = 0;
  std::uint32_t ReqID = 0;
  std::string Body;
};

/// The TLVs of Bytes by type (the first of each); nothing when one is cut short.
std::optional<std::map<std::uint16_t, std::string>> Tlvs(std::string_view Bytes) {
  std::map<std::uint16_t, std::string> tlvs;
  std::size_t at = 0;
  while (at < Bytes.size()) {
    if (Bytes.size() - at < 4) return std::nullopt;
    const auto type = static_cast<std::uint16_t>(ReadBe(Bytes, at, 2));
    const std::size_t length = ReadBe(Bytes, at + 2, 2);
    if (Bytes.size() - at - 4 < length) return std::nullopt;
    tlvs.emplace(type, std::string(Bytes.substr(at + 4, length)));
    at += 4 + length;
  }
  return tlvs;
}

/// A client of the protocol on one connection: its own sequence numbers, frames in order.
class TWireClient {
 public:
  explicit TWireClient(std::uint16_t Port) : Raw(Port) {}

  bool Connected() { return Raw.Connected(); }
  void Send(std::uint8_t Channel, std::string_view Data) {
    Raw.Send("\x2A" + std::string(1, static_cast<char>(Channel)) + Be16(Seq++) +
             Be16(static_cast<std::uint16_t>(Data.size())) + std::string(Data));
  }
  void Command(std::uint16_t Family, std::uint16_t SubType, std::uint32_t ReqID, std::string_view Body = {}) {
    Send(2, Be16(Family) + Be16(SubType) + Be16(0) + Be32(ReqID) + std::string(Body));
  }
  /// The next frame, waiting for it; nothing when none comes whole in time.
  std::optional<TIn> Next() {
    std::optional<TIn> frame;
    icqtest::WaitUntil([&] {
      Raw.WaitBytes(0);  // takes in what has arrived
      frame = Cut();
      return frame.has_value();
    });
    return frame;
  }
  /// Frames up to and including the answer to ReqID.
  std::vector<TIn> UpTo(std::uint32_t ReqID) {
    std::vector<TIn> frames;
    while (auto frame = Next()) {
      frames.push_back(*frame);
      if (frame->Channel == 2 && frame->ReqID == ReqID) break;
    }
    return frames;
  }
  bool WaitClosed() { return Raw.WaitClosed(); }

 private:
  std::optional<TIn> Cut() {
    const std::string_view rest = std::string_view(Raw.Received).substr(Taken);
    if (rest.size() < 6) return std::nullopt;
    EXPECT_EQ(rest[0], '\x2A');
    const std::size_t length = ReadBe(rest, 4, 2);
    if (rest.size() < 6 + length) return std::nullopt;
    TIn frame;
    frame.Channel = static_cast<std::uint8_t>(rest[1]);
    frame.Data = std::string(rest.substr(6, length));
    if (frame.Channel == 2 && length >= 10) {
      frame.Family = static_cast<std::uint16_t>(ReadBe(frame.Data, 0, 2));
      frame.SubType = static_cast<std::uint16_t>(ReadBe(frame.Data, 2, 2));
      frame.ReqID = ReadBe(frame.Data, 6, 4);
      frame.Body = frame.Data.substr(10);
    }
    Taken += 6 + length;
    return frame;
  }

  TRawClient Raw;
  std::size_t Taken = 0;
  std::uint16_t Seq = 0x2100;
};

std::string Kind(const TIn& Frame) {
  char text[32];
  std::snprintf(text, sizeof text, "%02X/%02X #%X", Frame.Family, Frame.SubType, Frame.ReqID);
  return Frame.Channel == 2 ? text : "ch" + std::to_string(Frame.Channel);
}

/// The registration block of a new-account request carrying Password.
std::string RegistrationRequest(std::string_view Password) {
  std::string block = std::string("\x00\x00\x00\x00\x28\x00\x03\x00", 8) + std::string(8, '\0') +
                      std::string("\x9E\x27\x00\x00\x9E\x27\x00\x00", 8) + std::string(16, '\0');
  const std::size_t counted = Password.size() + 1;
  block += static_cast<char>(counted & 0xFF);
  block += static_cast<char>(counted >> 8);
  block += std::string(Password) + '\0';
  block += std::string("\x9E\x27\x00\x00\x00\x00\x03\x02", 8);
  return Tlv(1, block);
}

/// The roasted login's channel-1 data: the password XORed with the protocol's table.
std::string RoastedLogin(std::uint32_t UIN, std::string_view Password) {
  static const unsigned char table[16] = {0xF3, 0x26, 0x81, 0xC4, 0x39, 0x86, 0xDB, 0x92,
                                          0x71, 0xA3, 0xB9, 0xE6, 0x53, 0x7A, 0x95, 0x7C};
  std::string roasted(Password);
  for (std::size_t i = 0; i < roasted.size(); ++i) roasted[i] = static_cast<char>(roasted[i] ^ table[i % 16]);
  return std::string("\0\0\0\1", 4) + Tlv(1, std::to_string(UIN)) + Tlv(2, roasted);
}

class Conformance : public ::testing::Test {
 protected:
  void Start(bool AllowMd5, const std::string& Database = ":memory:") {
    Server.reset();
    TServerSettings settings = InProcessSettings();
    settings.Database = Database;
    settings.Limits.AllowMd5Login = AllowMd5;
    Server = std::make_unique<TServer>(settings);
    ASSERT_TRUE(Server->Start()) << Server->Error();
  }
  /// A connection to the login port past the greeting and the hello.
  std::unique_ptr<TWireClient> LoginConnection() {
    auto client = std::make_unique<TWireClient>(Server->LoginPort());
    EXPECT_TRUE(client->Connected());
    const auto greeting = client->Next();
    EXPECT_TRUE(greeting && greeting->Channel == 1 && greeting->Data == std::string("\0\0\0\1", 4));
    client->Send(1, std::string("\0\0\0\1", 4));
    return client;
  }
  std::uint32_t Register(const std::string& Password) {
    auto client = LoginConnection();
    client->Command(0x0017, 0x0004, 0x00000101, RegistrationRequest(Password));
    const auto answer = client->Next();
    if (!answer || answer->Body.size() < 50) return 0;
    EXPECT_EQ(Kind(*answer), "17/05 #101");
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(answer->Body[46])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(answer->Body[47])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(answer->Body[48])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(answer->Body[49])) << 24;
  }
  /// Asks for a key on Client and returns it.
  static std::string Key(TWireClient& Client, std::uint32_t UIN, std::uint32_t ReqID) {
    Client.Command(0x0017, 0x0006, ReqID, Tlv(1, std::to_string(UIN)));
    const auto answer = Client.Next();
    if (!answer) return {};
    EXPECT_EQ(Kind(*answer), "17/07 #" + Hex(ReqID));
    if (answer->Body.size() < 2 || answer->Body.size() - 2 != ReadBe(answer->Body, 0, 2)) return {};
    return answer->Body.substr(2);
  }
  static std::string Hex(std::uint32_t V) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", V);
    return text;
  }
  /// The MD5 login's TLVs: hash over the MD5 of the password (with TLV 0x4C) or over it.
  static std::string Md5Login(std::uint32_t UIN, const std::string& Key, const std::string& Password,
                              bool OverMd5 = true) {
    const std::string hash = Md5(Key + (OverMd5 ? Md5(Password) : Password) + ClientText);
    return Tlv(1, std::to_string(UIN)) + Tlv(0x0025, hash) + Tlv(0x0003, "ICQ Inc. - Product of ICQ (TM).2003b.5.56.1.3916.85") +
           (OverMd5 ? Tlv(0x004C, "") : std::string());
  }

  std::unique_ptr<TServer> Server;
};

TEST_F(Conformance, Md5LoginAndTheWholeSignOnAnswerEveryRequestWithItsId) {
  Start(true);
  const std::uint32_t uin = Register("tr0ub4dor");
  ASSERT_NE(uin, 0u);

  auto login = LoginConnection();
  const std::string key = Key(*login, uin, 0x00000201);
  ASSERT_FALSE(key.empty());
  login->Command(0x0017, 0x0002, 0x00000202, Md5Login(uin, key, "tr0ub4dor"));
  const auto reply = login->Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(Kind(*reply), "17/03 #202");
  const auto tlvs = Tlvs(reply->Body);
  ASSERT_TRUE(tlvs);
  EXPECT_EQ(tlvs->at(1), std::to_string(uin));
  ASSERT_EQ(tlvs->count(5), 1u);
  ASSERT_EQ(tlvs->count(6), 1u);
  EXPECT_EQ(tlvs->at(5), "127.0.0.1:" + std::to_string(Server->SessionPort()));

  TWireClient session(Server->SessionPort());
  ASSERT_TRUE(session.Connected());
  auto greeting = session.Next();
  ASSERT_TRUE(greeting);
  EXPECT_EQ(greeting->Channel, 1);
  session.Send(1, std::string("\0\0\0\1", 4) + Tlv(6, tlvs->at(6)));
  const auto families = session.Next();
  ASSERT_TRUE(families);
  EXPECT_EQ(families->Family, 0x0001);
  EXPECT_EQ(families->SubType, 0x0003);
  EXPECT_NE(families->ReqID & 0x80000000u, 0u);  // started by the server
  std::vector<std::uint16_t> announced;
  for (std::size_t at = 0; at + 2 <= families->Body.size(); at += 2)
    announced.push_back(static_cast<std::uint16_t>(ReadBe(families->Body, at, 2)));
  EXPECT_EQ(announced, (std::vector<std::uint16_t>{0x0001, 0x0002, 0x0003, 0x0004, 0x0009, 0x0013, 0x0015}));

  // The sign-on of the clients of the time, in their order, each with an id of its own;
  // the expected answer of each, empty for the commands the protocol does not answer.
  const std::string capabilities = std::string(16, '\x09');
  std::string ownNumber;
  for (int i = 0; i < 4; ++i) ownNumber += static_cast<char>(uin >> (8 * i) & 0xFF);
  const std::string metaOffline =
      Tlv(1, std::string("\x08\x00", 2) + ownNumber + std::string("\x3C\x00\x02\x00", 4));
  const struct {
    std::uint16_t Family, SubType;
    std::string Body;
    std::string Answer;
  } steps[] = {
      {0x0001, 0x0006, "", "01/07"},
      {0x0001, 0x0008, Be16(1), ""},
      {0x0001, 0x000E, "", "01/0F"},
      {0x0001, 0x0017, Be16(1) + Be16(4) + Be16(0x13) + Be16(4), "01/18"},
      {0x0002, 0x0002, "", "02/03"},
      {0x0002, 0x0004, Tlv(5, capabilities), ""},
      {0x0003, 0x0002, "", "03/03"},
      {0x0004, 0x0002, Be16(0) + Be32(3) + Be16(8000) + Be16(999) + Be16(999) + Be32(0), ""},
      {0x0004, 0x0004, "", "04/05"},
      {0x0009, 0x0002, "", "09/03"},
      {0x0013, 0x0002, "", "13/03"},
      {0x0013, 0x0004, "", "13/06"},
      {0x0013, 0x0007, "", ""},
      {0x0001, 0x001E, Tlv(6, Be32(0)), "01/0F"},
      {0x0001, 0x0002, "", ""},
      {0x0015, 0x0002, metaOffline, "15/03"},
      // Refused, each in its family (or family 1) with a code that says why.
      {0x0001, 0x0004, Be16(0x0010), "01/01 0005"},
      {0x0010, 0x0004, "", "01/01 0006"},
      {0x0002, 0x0005, Be16(1) + "\x06" "123456", "02/01 0008"},
      {0x0013, 0x0030, "", "13/01 0008"},
      {0x0004, 0x0006, "x", "04/01 000E"},
      {0x0003, 0x0004, "\x05" "12", "03/01 000E"},
      {0x0009, 0x0005, "\x05" "12", "09/01 000E"},
  };
  std::vector<std::string> expected;
  std::vector<std::string> got;
  std::vector<std::string> notices;
  std::uint32_t id = 0x00010000;
  for (const auto& step : steps) {
    ++id;
    session.Command(step.Family, step.SubType, id, step.Body);
    if (!step.Answer.empty()) expected.push_back(step.Answer.substr(0, 5) + " #" + Hex(id) + step.Answer.substr(5));
  }
  // A last request: once its answer is in, every earlier answer is too.
  session.Command(0x0001, 0x000E, 0x7777, "");
  expected.push_back("01/0F #7777");
  for (const TIn& frame : session.UpTo(0x7777)) {
    std::string line = Kind(frame);
    if (frame.SubType == 0x0001 && frame.Body.size() >= 2) {
      char code[8];
      std::snprintf(code, sizeof code, " %04X", static_cast<unsigned>(ReadBe(frame.Body, 0, 2)));
      line += code;
    }
    if (frame.ReqID & 0x80000000u) {
      notices.push_back(line.substr(0, 5));
    } else {
      got.push_back(line);
    }
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(notices, (std::vector<std::string>{"01/13"}));  // the message of the day
  EXPECT_EQ(Server->Session().Online(), 1u);
}

TEST_F(Conformance, Md5LoginRefusals) {
  Start(true);
  const std::uint32_t uin = Register("right");
  ASSERT_NE(uin, 0u);
  // TLV 8 of the reply, or 0 for a granted login; whether the connection closed after it.
  const struct {
    const char* Name;
    bool AskKey;
    std::uint32_t LoginUin;
    std::string Password;
    bool OverMd5;
    std::uint16_t Code;
  } cases[] = {
      {"right", true, uin, "right", true, 0},
      {"wrong password", true, uin, "wrong", true, 0x0005},
      {"no key asked", false, uin, "right", true, 0x0005},
      {"hash over the password itself", true, uin, "right", false, 0x0006},
      {"no such account", true, uin + 1, "right", true, 0x0006},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto login = LoginConnection();
    const std::string key = c.AskKey ? Key(*login, c.LoginUin, 9) : std::string("1234567890");
    login->Command(0x0017, 0x0002, 10, Md5Login(c.LoginUin, key, c.Password, c.OverMd5));
    const auto reply = login->Next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(Kind(*reply), "17/03 #A");
    const auto tlvs = Tlvs(reply->Body);
    ASSERT_TRUE(tlvs);
    if (c.Code == 0) {
      EXPECT_EQ(tlvs->count(6), 1u);
      EXPECT_EQ(tlvs->count(8), 0u);
      continue;
    }
    ASSERT_EQ(tlvs->count(8), 1u);
    EXPECT_EQ(ReadBe(tlvs->at(8), 0, 2), c.Code);
    EXPECT_EQ(tlvs->count(6), 0u);
    if (c.Code == 0x0006) {
      // Told to log in another way, the client may do so on the same connection.
      login->Send(1, std::string("\0\0\0\1", 4) + Tlv(1, std::to_string(uin)) + Tlv(2, "x"));
      const auto roasted = login->Next();
      ASSERT_TRUE(roasted);
      EXPECT_EQ(roasted->Channel, 4);
    }
    EXPECT_TRUE(login->WaitClosed());
  }
}

TEST_F(Conformance, WithoutTheOptionTheMd5LoginIsSentElsewhereAndOtherCommandsAreRefused) {
  Start(false);
  const std::uint32_t uin = Register("pw");
  ASSERT_NE(uin, 0u);
  auto login = LoginConnection();
  const std::string key = Key(*login, uin, 3);
  login->Command(0x0017, 0x0002, 4, Md5Login(uin, key, "pw"));
  const auto reply = login->Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(Kind(*reply), "17/03 #4");
  const auto tlvs = Tlvs(reply->Body);
  ASSERT_TRUE(tlvs && tlvs->count(8));
  EXPECT_EQ(ReadBe(tlvs->at(8), 0, 2), 0x0006u);
  // Other commands of the login port are refused with their id, and it stays up.
  login->Command(0x0017, 0x0010, 5);
  login->Command(0x0002, 0x0002, 6);
  login->Command(0x0017, 0x0006, 7, Tlv(1, "not a number"));
  std::vector<std::string> kinds;
  for (int i = 0; i < 3; ++i) {
    const auto frame = login->Next();
    ASSERT_TRUE(frame);
    kinds.push_back(Kind(*frame) + " " + Hex(ReadBe(frame->Body, 0, 2)));
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"17/01 #5 8", "01/01 #6 6", "17/01 #7 E"}));
}

TEST_F(Conformance, SecretsAreKeptOnlyWhileTheOptionIsOnAndOnlyForPasswordsSeen) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string database = dir.filePath("server.db").toStdString();
  Start(true, database);
  const std::uint32_t uin = Register("kept");
  ASSERT_NE(uin, 0u);
  // The code of an MD5 login's TLV 8, 0 when granted.
  auto md5Login = [&] {
    auto login = LoginConnection();
    const std::string key = Key(*login, uin, 1);
    login->Command(0x0017, 0x0002, 2, Md5Login(uin, key, "kept"));
    const auto reply = login->Next();
    const auto tlvs = reply ? Tlvs(reply->Body) : std::nullopt;
    if (!tlvs) return -1;
    return tlvs->count(8) ? static_cast<int>(ReadBe(tlvs->at(8), 0, 2)) : tlvs->count(6) ? 0 : -1;
  };
  EXPECT_EQ(md5Login(), 0);  // seen at registration
  Start(false, database);
  EXPECT_EQ(md5Login(), 0x0006);
  Start(true, database);
  EXPECT_EQ(md5Login(), 0x0006);  // forgotten while the option was off
  auto roasted = LoginConnection();
  roasted->Send(1, RoastedLogin(uin, "kept"));
  const auto granted = roasted->Next();
  ASSERT_TRUE(granted);
  EXPECT_EQ(granted->Channel, 4);
  EXPECT_EQ(md5Login(), 0);  // seen again at the roasted login
}

TEST_F(Conformance, TheMd5LoginIsLimitedLikeTheRoastedOne) {
  TServerSettings settings = InProcessSettings();
  settings.Limits.AllowMd5Login = true;
  settings.Limits.LoginsPerWindow = 1;
  Server = std::make_unique<TServer>(settings);
  ASSERT_TRUE(Server->Start());
  const std::uint32_t uin = Register("pw");
  ASSERT_NE(uin, 0u);
  for (const std::uint16_t code : {std::uint16_t{0x0005}, std::uint16_t{0x0018}}) {
    auto login = LoginConnection();
    const std::string key = Key(*login, uin, 1);
    login->Command(0x0017, 0x0002, 2, Md5Login(uin, key, "not it"));
    const auto reply = login->Next();
    ASSERT_TRUE(reply);
    const auto tlvs = Tlvs(reply->Body);
    ASSERT_TRUE(tlvs && tlvs->count(8));
    EXPECT_EQ(ReadBe(tlvs->at(8), 0, 2), code);
  }
}

}  // namespace
}  // namespace servertest
