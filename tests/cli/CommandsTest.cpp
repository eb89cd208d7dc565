// Tests of caldrin-cli's command lines: cutting input into lines, and reading commands.
#include "tools/cli/CommandInput.h"
#include "tools/cli/Commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using icq::cli::MaxCommandLine;
using icq::cli::ParseCommand;
using icq::cli::TActionKind;
using icq::cli::TLineSplitter;

std::vector<std::string> SplitInPieces(const std::string& Stream, std::size_t Piece) {
  std::vector<std::string> lines;
  TLineSplitter splitter;
  splitter.OnLine = [&](std::string Line, bool TooLong) { lines.push_back(TooLong ? "<too long>" : Line); };
  for (std::size_t at = 0; at < Stream.size(); at += Piece) splitter.Feed(std::string_view(Stream).substr(at, Piece));
  splitter.Finish();
  return lines;
}

TEST(CliLines, TheSameLinesWhateverThePieces) {
  const std::string stream = "one\r\n\ntwo\n" + std::string(MaxCommandLine + 5, 'x') + "\nthree\nlast";
  const std::vector<std::string> expected{"one", "", "two", "<too long>", "three", "last"};
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, stream.size()})
    EXPECT_EQ(SplitInPieces(stream, piece), expected) << piece;
}

TEST(CliCommands, ReadsEachCommandWithItsTextInWindows1252) {
  auto message = ParseCommand(R"({"cmd":"message","uin":"111","text":"Ça coûte 5 €"})", false);
  ASSERT_TRUE(message.Ok) << message.Error;
  EXPECT_EQ(message.Action.Kind, TActionKind::Message);
  EXPECT_EQ(message.Action.UIN, 111u);
  EXPECT_FALSE(message.Action.Advanced);
  EXPECT_EQ(message.Action.Text, "\xC7" "a co\xFBte 5 \x80");

  auto advanced = ParseCommand(R"({"cmd":"message","uin":222,"text":"hi","advanced":true})", false);
  ASSERT_TRUE(advanced.Ok) << advanced.Error;
  EXPECT_TRUE(advanced.Action.Advanced);
  EXPECT_EQ(advanced.Action.UIN, 222u);

  auto url = ParseCommand(R"({"cmd":"url","uin":"1","description":"Café","url":"http://a.example/"})", false);
  ASSERT_TRUE(url.Ok) << url.Error;
  EXPECT_EQ(url.Action.Kind, TActionKind::Url);
  EXPECT_EQ(url.Action.Text, "Caf\xE9");
  EXPECT_EQ(url.Action.Url, "http://a.example/");

  EXPECT_EQ(ParseCommand(R"({"cmd":"away-message","uin":"5"})", false).Action.Kind, TActionKind::AwayMessage);
  EXPECT_EQ(ParseCommand(R"({"cmd":"quit"})", false).Action.Kind, TActionKind::Quit);

  auto typed = ParseCommand("/msg 42 Grüße €", true);
  ASSERT_TRUE(typed.Ok) << typed.Error;
  EXPECT_EQ(typed.Action.UIN, 42u);
  EXPECT_EQ(typed.Action.Text, "Gr\xFC\xDF" "e \x80");
  EXPECT_EQ(ParseCommand("/quit", true).Action.Kind, TActionKind::Quit);
}

TEST(CliCommands, ReadsThePeerCommand) {
  const auto parsed = ParseCommand(R"({"cmd":"peer","uin":"111","hex":"0268656C6c6f"})", false);
  ASSERT_TRUE(parsed.Ok) << parsed.Error;
  EXPECT_EQ(parsed.Action.Kind, TActionKind::Peer);
  EXPECT_EQ(parsed.Action.UIN, 111u);
  EXPECT_EQ(parsed.Action.Packet, "\x02hello");
  const std::string largest = R"({"cmd":"peer","uin":"1","hex":"02)" + std::string(2 * 8191, 'a') + "\"}";
  EXPECT_TRUE(ParseCommand(largest, false).Ok);
  const std::string tooLong = R"({"cmd":"peer","uin":"1","hex":"02)" + std::string(2 * 8192, 'a') + "\"}";
  EXPECT_FALSE(ParseCommand(tooLong, false).Ok);
}

TEST(CliCommands, ReadsTheListAndPresenceCommands) {
  struct Case {
    const char* Line;
    TActionKind Kind;
    std::uint32_t UIN;
    std::string Text, Nick, Group;
    bool Grant;
    std::uint32_t Status;
  };
  const Case cases[] = {
      {R"({"cmd":"list"})", TActionKind::List, 0, "", "", "", false, 0},
      {R"({"cmd":"add","uin":"111","nick":"Zoë","group":"Amis"})", TActionKind::Add, 111, "", "Zo\xEB", "Amis", false,
       0},
      {R"({"cmd":"add","uin":111,"group":"Amis"})", TActionKind::Add, 111, "", "", "Amis", false, 0},
      {R"({"cmd":"remove","uin":"7"})", TActionKind::Remove, 7, "", "", "", false, 0},
      {R"({"cmd":"auth-request","uin":"8","reason":"C'est moi €"})", TActionKind::AuthRequest, 8, "C'est moi \x80", "",
       "", false, 0},
      {R"({"cmd":"auth-request","uin":"8"})", TActionKind::AuthRequest, 8, "", "", "", false, 0},
      {R"({"cmd":"auth-reply","uin":"9","grant":true})", TActionKind::AuthReply, 9, "", "", "", true, 0},
      {R"({"cmd":"auth-reply","uin":"9","grant":false,"reason":"non"})", TActionKind::AuthReply, 9, "non", "", "",
       false, 0},
      {R"({"cmd":"status","status":"Away"})", TActionKind::Status, 0, "", "", "", false, 1},
      {R"({"cmd":"status","status":"n/a"})", TActionKind::Status, 0, "", "", "", false, 5},
      {R"({"cmd":"status","status":"0x100"})", TActionKind::Status, 0, "", "", "", false, 0x100},
      {R"({"cmd":"status","status":0})", TActionKind::Status, 0, "", "", "", false, 0},
      {R"({"cmd":"status","status":4294967295})", TActionKind::Status, 0, "", "", "", false, 0xFFFFFFFFu},
      {R"({"cmd":"watch","uin":"10"})", TActionKind::Watch, 10, "", "", "", false, 0},
      {R"({"cmd":"unwatch","uin":"11"})", TActionKind::Unwatch, 11, "", "", "", false, 0},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseCommand(c.Line, false);
    ASSERT_TRUE(parsed.Ok) << c.Line << ": " << parsed.Error;
    EXPECT_EQ(parsed.Action.Kind, c.Kind) << c.Line;
    EXPECT_EQ(parsed.Action.UIN, c.UIN) << c.Line;
    EXPECT_EQ(parsed.Action.Text, c.Text) << c.Line;
    EXPECT_EQ(parsed.Action.Nick, c.Nick) << c.Line;
    EXPECT_EQ(parsed.Action.Group, c.Group) << c.Line;
    EXPECT_EQ(parsed.Action.Grant, c.Grant) << c.Line;
    EXPECT_EQ(parsed.Action.Status, c.Status) << c.Line;
  }
}

TEST(CliCommands, RefusesWhatIsNotACommand) {
  struct Case {
    const char* Line;
    bool Terminal;
    const char* Error;
  };
  const Case cases[] = {
      {"hello", false, "not JSON"},
      {"/msg 42 hi", false, "not JSON"},
      {R"({"cmd":"dance"})", false, "unknown command \"dance\""},
      {R"({"cmd":"message","uin":"0","text":"x"})", false, "\"uin\" must be an account number"},
      {R"({"cmd":"message","uin":"4294967296","text":"x"})", false, "\"uin\" must be an account number"},
      {R"({"cmd":"message","uin":1.5,"text":"x"})", false, "\"uin\" must be an account number"},
      {R"({"cmd":"message","uin":"1"})", false, "\"text\" must be a text"},
      {R"({"cmd":"message","uin":"1","text":""})", false, "\"text\" is empty"},
      {R"({"cmd":"message","uin":"1","text":"x","advanced":"yes"})", false, "\"advanced\" must be true or false"},
      {R"({"cmd":"message","uin":"1","text":"日本"})", false, "cannot encode"},
      {R"({"cmd":"message","uin":"1","text":"\ud800"})", false, "cannot encode"},
      {R"({"cmd":"url","uin":"1","description":"þ","url":"u"})", false, "cannot hold"},
      {R"({"cmd":"url","uin":"1","description":"d","url":""})", false, "\"url\" is empty"},
      {R"({"cmd":"add","uin":"1","nick":"Ann"})", false, "add: \"group\" must be a text"},
      {R"({"cmd":"add","uin":"1","group":""})", false, "add: \"group\" is empty"},
      {R"({"cmd":"add","uin":"1","nick":5,"group":"g"})", false, "add: \"nick\" must be a text"},
      {R"({"cmd":"remove"})", false, "remove: \"uin\" must be an account number"},
      {R"({"cmd":"auth-request","uin":"1","reason":"日本"})", false, "cannot encode"},
      {R"({"cmd":"auth-reply","uin":"1"})", false, "\"grant\" must be true or false"},
      {R"({"cmd":"auth-reply","uin":"1","grant":"yes"})", false, "\"grant\" must be true or false"},
      {R"({"cmd":"status"})", false, "\"status\" must be a status name"},
      {R"({"cmd":"status","status":"Busy"})", false, "\"status\" must be a status name"},
      {R"({"cmd":"status","status":-1})", false, "\"status\" must be a status name"},
      {R"({"cmd":"status","status":4294967296})", false, "\"status\" must be a status name"},
      {R"({"cmd":"watch","uin":"x"})", false, "watch: \"uin\" must be an account number"},
      {R"({"cmd":"peer","uin":"1"})", false, "peer: \"hex\" must be 1 to 8192 bytes"},
      {R"({"cmd":"peer","uin":"1","hex":""})", false, "peer: \"hex\" must be 1 to 8192 bytes"},
      {R"({"cmd":"peer","uin":"1","hex":"021"})", false, "peer: \"hex\" must be 1 to 8192 bytes"},
      {R"({"cmd":"peer","uin":"1","hex":"02zz"})", false, "peer: \"hex\" must be 1 to 8192 bytes"},
      {R"({"cmd":"peer","uin":"1","hex":"0368"})", false, "peer: the packet must begin with 02"},
      {"/msg 42", true, "usage: /msg UIN TEXT"},
      {"/msg abc hi", true, "is not an account number"},
      {"/msg 1 ☃", true, "cannot encode"},
      {"/away", true, "unknown command"},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseCommand(c.Line, c.Terminal);
    EXPECT_FALSE(parsed.Ok) << c.Line;
    EXPECT_NE(parsed.Error.find(c.Error), std::string::npos) << c.Line << ": " << parsed.Error;
  }
}

}  // namespace
