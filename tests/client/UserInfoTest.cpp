// The requests about users and the own account as the client sends them, and the answers
// about users: full and short details, search results, and answers cut short.
#include "tests/client/SignedOnFixture.h"

#include <gtest/gtest.h>

namespace clienttest {
namespace {

using Lines = std::vector<std::string>;

// The separator goes before every element but the first; an empty list gives an empty string.
std::string Join(const std::vector<std::string>& List, const char* Separator = "|") {
  std::string text;
  for (std::size_t i = 0; i < List.size(); ++i) text += (i ? Separator : "") + List[i];
  return text;
}

// Adds directory event recorders on top of the messaging hooks that SignedOnTest installs.
class UserInfo : public SignedOnTest {
 protected:
  void SetUp() override {
    SignedOnTest::SetUp();
    HookDirectory(*Client, Events.Lines);
  }

  // Each event becomes one line: a prefix, then its fields joined by "|", with numbers and bools
  // written in decimal (bools as 0 or 1).
  static void HookDirectory(icq::TICQClient& C, Lines& L) {
    using S = const std::string&;
    auto n = [](unsigned V) { return std::to_string(V); };
    C.OnInfoGeneral = [&L, n](icq::TICQClient*, S U, S Nick, S First, S Last, S Email, S City, S State, S Phone, S Fax,
                              S Street, S Cell, S Zip, S Country, std::uint8_t Tz, bool Auth) {
      L.push_back("general " + Join({U, Nick, First, Last, Email, City, State, Phone, Fax, Street, Cell, Zip, Country,
                                     n(Tz), n(Auth)}));
    };
    C.OnInfoWork = [&L](icq::TICQClient*, S U, S City, S State, S Phone, S Fax, S Street, S Zip, S Country, S Company,
                        S Dept, S Pos, S Occupation, S Home) {
      L.push_back("work " +
                  Join({U, City, State, Phone, Fax, Street, Zip, Country, Company, Dept, Pos, Occupation, Home}));
    };
    C.OnInfoPersonal = [&L, n](icq::TICQClient*, S U, std::uint16_t Age, std::uint8_t Gender, S Home,
                               std::uint16_t Year, std::uint8_t Month, std::uint8_t Day, S L1, S L2, S L3) {
      L.push_back("personal " + Join({U, n(Age), n(Gender), Home, n(Year), n(Month), n(Day), L1, L2, L3}));
    };
    C.OnInfoAbout = [&L](icq::TICQClient*, S U, S About) { L.push_back("about " + U + "|" + About); };
    C.OnInfoEmails = [&L](icq::TICQClient*, S U, std::vector<std::string> List) {
      L.push_back("emails " + U + "|" + Join(List));
    };
    C.OnInfoInterests = [&L](icq::TICQClient*, S U, std::vector<std::string> List) {
      L.push_back("interests " + U + "|" + Join(List));
    };
    // The two lists are joined with "," inside brackets, so an empty list shows as "[]".
    C.OnInfoBackground = [&L](icq::TICQClient*, S U, std::vector<std::string> B, std::vector<std::string> A) {
      L.push_back("background " + U + "|[" + Join(B, ",") + "]|[" + Join(A, ",") + "]");
    };
    C.OnInfoShort = [&L, n](icq::TICQClient*, S U, S Nick, S First, S Last, S Email, bool Found, bool Auth) {
      L.push_back("short " + Join({U, Nick, First, Last, Email, n(Found), n(Auth)}));
    };
    C.OnSearchHit = [&L, n](icq::TICQClient*, S U, S Nick, S First, S Last, S Email, std::uint16_t Status,
                            std::uint8_t Gender, std::uint8_t Age, bool Last_, bool Auth) {
      L.push_back("hit " + Join({U, Nick, First, Last, Email, n(Status), n(Gender), n(Age), n(Last_), n(Auth)}));
    };
    C.OnSearchEmpty = [&L](icq::TICQClient*) { L.push_back("search-empty"); };
  }
};

/// An information reply: TLV 1 with the own number, data type 0x07DA, Number, SubType, Rest.
std::string Reply(std::uint16_t SubType, std::string_view Rest, std::uint16_t Number = 7) {
  // The block's 2-byte little-endian length goes in front of it inside TLV 1; Number defaults to
  // 7, the request number that the "7=..." lines in the tests use.
  const std::string block = Le32(123456) + Le16(0x07DA) + Le16(Number) + Le16(SubType) + std::string(Rest);
  return Snac(0x0015, 0x0003, Tlv(1, Le16(block.size()) + block));
}

// Lnts writes each text as a little-endian length that counts a terminating zero, then the bytes
// and the zero; an empty text is just a zero length.
std::string Texts(std::initializer_list<std::string_view> List) {
  std::string bytes;
  for (std::string_view t : List) bytes += Lnts(t);
  return bytes;
}

// The result byte of every successful reply; the failure cases start with other bytes.
const std::string Ok = "\x0A";

// Eleven texts, then a country code of 33, then two bytes; the expected line shows them as France,
// 254 and 1.
const std::string General =
    Reply(0x00C8, Ok +
                      Texts({"Ann", "Anne",
                             "L\xE9"
                             "e",
                             "a@b.fr", "Lyon", "Rh\xF4ne", "555", "556", "1 rue", "06", "69001"}) +
                      Le16(33) + "\xFE\x01");
// Country code 49 and occupation code 5 appear as Germany and Computers in the expected line.
const std::string Work = Reply(0x00D2, Ok + Texts({"Berlin", "BE", "1", "2", "Weg 3", "10115"}) + Le16(49) +
                                           Texts({"ACME", "R&D", "Boss"}) + Le16(5) + Lnts("http://acme/"));
// Age 0xFFFF, gender 2, homepage, year 1980, month 12, day 24, then three language bytes that
// appear as French, English and Unknown.
const std::string Personal =
    Reply(0x00DC, Ok + Le16(0xFFFF) + "\x02" + Lnts("http://me/") + Le16(1980) + "\x0C\x18" + "\x11\x0C\xFF");
const std::string About = Reply(0x00E6, Ok + Lnts("Bonjour \xE0 tous"));
// Each entry is one byte followed by a text; only the texts reach the event.
const std::string Emails = Reply(0x00EB, Ok + "\x02" + "\x01" + Lnts("x@y.fr") + std::string(1, '\0') + Lnts("z@y.fr"));
// Code 100 maps to Art, while code 99 gives an empty name before "=x".
const std::string Interests = Reply(0x00F0, Ok + "\x02" + Le16(100) + Lnts("painting") + Le16(99) + Lnts("x"));
// One background with code 300, then two affiliations with codes 200 and 299.
const std::string Background = Reply(0x00FA, Ok + "\x01" + Le16(300) +
                                                 Lnts("Lyc\xE9"
                                                      "e") +
                                                 "\x02" + Le16(200) + Lnts("ENS") + Le16(299) + Lnts("Club"));
// The final byte is 0 and the event reports authorization 1; the "short, no authorization" case
// sends 1 and gets 0.
const std::string Short = Reply(0x0104, Ok + Texts({"Ann", "Anne", "Lee", "a@b.fr"}) + std::string(1, '\0'));
/// A hit: the record's length, 222, four texts, authorization byte, status, gender, age.
const std::string Hit = Reply(0x01A4, Ok + Le16(40) + Le32(222) + Texts({"Bob", "Robert", "Roe", "b@c.fr"}) +
                                          std::string(1, '\0') + Le16(1) + "\x01" + Le16(30));
// Subtype 0x01AE marks the last hit, so its "last" field is 1; its authorization byte 1 reports 0.
const std::string Last =
    Reply(0x01AE, Ok + Le16(40) + Le32(333) + Texts({"Cy", "", "", ""}) + "\x01" + Le16(0) + "\x02" + Le16(41));
// A hit by number carries only the number; every other field comes out empty or zero, with "last"
// set.
const std::string UinHit = Reply(0x0366, Ok + Le32(444));

// Each case must fire exactly its listed lines; the reply number picks the line, so 7 resolves to
// 111 in InfoRequests and to 555 in ShortInfoRequests.
TEST_F(UserInfo, RepliesFireTheirEventsWithCodesNamed) {
  Client->InfoRequests = {"6=999", "7=111"};
  Client->ShortInfoRequests = {"7=555"};
  struct Case {
    const char* Name;
    std::string Command;
    Lines Expected;
  } cases[] = {
      {"general",
       General,
       {"general 111|Ann|Anne|L\xE9"
        "e|a@b.fr|Lyon|Rh\xF4ne|555|556|1 rue|06|69001|France|254|1"}},
      {"general, no country, no authorization",
       Reply(0x00C8, Ok + Texts({"", "", "", "", "", "", "", "", "", "", ""}) + Le16(2) + std::string(2, '\0')),
       {"general 111|||||||||||||0|0"}},
      {"general, failure", Reply(0x00C8, "\x14" + General.substr(33)), {}},
      {"work", Work, {"work 111|Berlin|BE|1|2|Weg 3|10115|Germany|ACME|R&D|Boss|Computers|http://acme/"}},
      {"work, unknown occupation",
       Reply(0x00D2, Ok + Texts({"", "", "", "", "", ""}) + Le16(0) + Texts({"", "", ""}) + Le16(18) + Lnts("")),
       {"work 111||||||||||||"}},
      {"personal", Personal, {"personal 111|65535|2|http://me/|1980|12|24|French|English|Unknown"}},
      {"personal, language 73",
       Reply(0x00DC,
             Ok + Le16(30) + "\x01" + Lnts("") + Le16(0) + std::string(2, '\0') + std::string("\x49\x00\x48", 3)),
       {"personal 111|30|1||0|0|0|||Belorussian"}},
      {"about", About, {"about 111|Bonjour \xE0 tous"}},
      {"emails", Emails, {"emails 111|x@y.fr|z@y.fr"}},
      {"no further emails", Reply(0x00EB, Ok + std::string(1, '\0')), {"emails 111|"}},
      {"interests", Interests, {"interests 111|Art=painting|=x"}},
      {"backgrounds",
       Background,
       {"background 111|[Elementary School=Lyc\xE9"
        "e]|[Alumni Org.=ENS,Other=Club]"}},
      {"background code 0x1FFF", Reply(0x00FA, Ok + "\x01" + Le16(0x1FFF) + Lnts("x") + std::string(1, '\0')), {}},
      {"affiliation code 0x2000", Reply(0x00FA, Ok + std::string(1, '\0') + "\x01" + Le16(0x2000) + Lnts("x")), {}},
      {"unknown request number", Reply(0x00E6, Ok + Lnts("?"), 8), {"about |?"}},
      {"short", Short, {"short 555|Ann|Anne|Lee|a@b.fr|1|1"}},
      {"short again: its line is gone", Short, {"short |Ann|Anne|Lee|a@b.fr|1|1"}},
      {"short, no authorization", Reply(0x0104, Ok + Texts({"", "", "", ""}) + "\x01"), {"short |||||1|0"}},
      {"short, not found", Reply(0x0104, "\x32"), {"short |||||0|0"}},
      {"hit", Hit, {"hit 222|Bob|Robert|Roe|b@c.fr|1|1|30|0|1"}},
      {"last hit, authorization not required", Last, {"hit 333|Cy||||0|2|41|1|0"}},
      {"hit by number", UinHit, {"hit 444|||||0|0|0|1|0"}},
      {"no hit", Reply(0x01AE, "\x32"), {"search-empty"}},
      {"no hit by number", Reply(0x0366, "\x32"), {"search-empty"}},
      {"other subtype", Reply(0x0105, Ok), {}},
  };
  // Exchange must return no frames: none of these replies is answered by the client.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Events.Lines.clear();
    EXPECT_TRUE(Exchange(c.Command).empty());
    EXPECT_EQ(Events.Lines, c.Expected);
  }
  // Full-detail lines stay filed after their replies, while the short-detail line was used up by
  // the first short reply, which is why the second one names no number.
  EXPECT_EQ(Client->InfoRequests, (Lines{"6=999", "7=111"}));
  EXPECT_TRUE(Client->ShortInfoRequests.empty());
}

// General.substr(33) in the failure case above skips 16 header bytes, the 4-byte TLV header, the
// 2-byte length and 10 bytes of own number, type, number and subtype, and then the result byte.
TEST_F(UserInfo, RepliesCutShortFireNothingOrNotFound) {
  // Every cut of a reply fires either nothing (or, for the short details and searches,
  // the not-found event) or exactly what the whole reply fires: never fields read from
  // beyond the data.
  Client->InfoRequests = {"7=111"};
  for (const std::string& whole :
       {General, Work, Personal, About, Emails, Interests, Background, Short, Hit, Last, UinHit}) {
    Events.Lines.clear();
    // The whole reply is sent first to learn its one expected line.
    Exchange(whole);
    ASSERT_EQ(Events.Lines.size(), 1u);
    const std::string expected = Events.Lines[0];
    const std::string notFound = expected.starts_with("short") ? "short |||||0|0"
                                 : expected.starts_with("hit") ? "search-empty"
                                                               : "";
    SCOPED_TRACE(expected);
    // Drops the 6-byte FLAP header; each cut is then wrapped in a FLAP frame of its own.
    const std::string data = whole.substr(6);
    std::string burst;
    // Up to the reply's subtype: 26 bytes; from there on, every cut is answered.
    for (std::size_t length = 0; length < data.size(); ++length) burst += Flap(2, 1, data.substr(0, length));
    Events.Lines.clear();
    Exchange(burst);
    std::size_t answered = 0;
    for (const std::string& line : Events.Lines) {
      if (line == expected) {
        ++answered;
        continue;
      }
      EXPECT_EQ(line, notFound);
      if (line == notFound) ++answered;
    }
    if (!notFound.empty()) {
      // The 26 bytes are 10 of SNAC header, 4 of TLV header, 2 of length, 4 of own number and 2
      // each of type, number and subtype; each longer cut must produce exactly one line, so a
      // 60-byte reply gives 34.
      EXPECT_EQ(answered, data.size() - 26);
    }
  }
}

TEST_F(UserInfo, RequestsAreSentWithTheirSubtypeAndFileTheirLines) {
  // The nine requests take the numbers 0x0100 to 0x0108, leaving MetaSeq at 0x0109.
  Client->MetaSeq = 0x0100;
  icq::TGeneralInfo info;
  info.Nick = "Ann";
  info.Country = "france";
  ASSERT_TRUE(Client->RequestInfo(111));
  ASSERT_TRUE(Client->RequestShortInfo(222));
  ASSERT_TRUE(Client->SearchByUIN(333));
  ASSERT_TRUE(Client->SearchByEmail("a@b.fr"));
  ASSERT_TRUE(Client->SearchByName("", "", "Lee"));
  ASSERT_TRUE(Client->SaveGeneralInfo(info));
  ASSERT_TRUE(Client->SaveAbout(""));
  ASSERT_TRUE(Client->ChangePassword("n3w"));
  ASSERT_TRUE(Client->DeleteAccount("pw"));
  const auto sent = Sent(9);
  ASSERT_EQ(sent.size(), 9u);
  const std::string data[] = {
      "B2 04 6F 00 00 00",
      "BA 04 DE 00 00 00",
      "69 05 4D 01 00 00",
      "73 05 07 00 61 40 62 2E 66 72 00",
      "15 05 00 00 00 00 04 00 4C 65 65 00",
      "EA 03 04 00 41 6E 6E 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 21 00 00 00 00",
      "06 04 00 00",
      "2E 04 04 00 6E 33 77 00",
      "C4 04 40 E2 01 00 03 00 70 77 00",
  };
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Kind(sent[i]), "15/02");
    // The meta header: own number, request type 0x07D0, request number.
    EXPECT_EQ(HexOf(sent[i].substr(22)), HexOf(Bytes("40 E2 01 00 D0 07") + Le16(0x0100 + i) + Bytes(data[i])));
  }
  // Only the full-detail and short-detail requests file a line: the request number in decimal,
  // "=", then the number asked about.
  EXPECT_EQ(Client->InfoRequests, Lines{"256=111"});
  EXPECT_EQ(Client->ShortInfoRequests, Lines{"257=222"});
  EXPECT_EQ(Client->MetaSeq, 0x0109);
}

TEST_F(UserInfo, RefusedRequestsSendNothing) {
  // Each refused request must leave MetaSeq unchanged and send nothing; the empty Exchange returns
  // no frames in between.
  const std::uint16_t metaSeq = Client->MetaSeq;
  icq::TGeneralInfo atlantis;
  atlantis.Country = "Atlantis";
  EXPECT_FALSE(Client->SearchByEmail(""));
  EXPECT_FALSE(Client->SearchByName("", "", ""));
  EXPECT_FALSE(Client->SaveGeneralInfo(atlantis));
  EXPECT_FALSE(Client->SaveAbout(std::string(8200, 'a')));
  EXPECT_FALSE(Client->ChangePassword(""));
  EXPECT_FALSE(Client->DeleteAccount(""));
  EXPECT_EQ(Client->MetaSeq, metaSeq);
  EXPECT_TRUE(Exchange("").empty());

  // A client that was never connected refuses every request and files no lines.
  icq::TICQClient idle;
  EXPECT_FALSE(idle.RequestInfo(111));
  EXPECT_FALSE(idle.RequestShortInfo(111));
  EXPECT_FALSE(idle.SearchByUIN(111));
  EXPECT_FALSE(idle.SearchByEmail("a@b.fr"));
  EXPECT_FALSE(idle.SearchByName("Ann", "", ""));
  EXPECT_FALSE(idle.SaveGeneralInfo({}));
  EXPECT_FALSE(idle.SaveAbout("x"));
  EXPECT_FALSE(idle.ChangePassword("x"));
  EXPECT_FALSE(idle.DeleteAccount("x"));
  EXPECT_TRUE(idle.InfoRequests.empty());
  EXPECT_TRUE(idle.ShortInfoRequests.empty());
}

TEST_F(UserInfo, LineOfARequestNotSentIsRemoved) {
  Client->MetaSeq = 1;
  Client->InfoRequests = {"9=5"};
  // The connection ends while the request is being sent.
  Client->OnPacketLog = [this](icq::TICQClient*, const std::uint8_t*, std::uint32_t, bool Incoming) {
    if (!Incoming) Client->Socket->Disconnect();
  };
  EXPECT_FALSE(Client->RequestInfo(111));
  EXPECT_FALSE(Client->RequestShortInfo(222));
  // The lines filed for the failed requests are removed again, while the line that was filed
  // earlier stays.
  EXPECT_EQ(Client->InfoRequests, Lines{"9=5"});
  EXPECT_TRUE(Client->ShortInfoRequests.empty());
}

TEST_F(UserInfo, ClientDestroyedWhileSendingARequest) {
  Client->OnPacketLog = [this](icq::TICQClient*, const std::uint8_t*, std::uint32_t, bool Incoming) {
    if (!Incoming) Client.reset();
  };
  // The raw pointer is taken first because the callback resets Client while RequestInfo is
  // running.
  icq::TICQClient* client = Client.get();
  EXPECT_FALSE(client->RequestInfo(111));
  EXPECT_FALSE(Client);
}

}  // namespace
}  // namespace clienttest
