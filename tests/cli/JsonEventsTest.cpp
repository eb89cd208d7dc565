// Tests of caldrin-cli's JSON lines: the events written and the commands read.
#include "tools/cli/JsonEvents.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using icq::cli::TJsonLine;

// A one-member event carrying Ansi, as the line writes it.
std::string WithText(const std::string& Ansi) { return TJsonLine("E").Text("t", Ansi).Line(); }

TEST(CliJson, StringEscaping) {
  EXPECT_EQ(WithText(""), R"({"event":"E","t":""})");
  EXPECT_EQ(WithText("a\"b\\c/d"), R"({"event":"E","t":"a\"b\\c/d"})");
  EXPECT_EQ(WithText("\b\f\n\r\t"), R"({"event":"E","t":"\b\f\n\r\t"})");
  // The explicit length of 4 keeps the leading zero byte, which a plain literal would end the
  // string at.
  EXPECT_EQ(WithText(std::string("\x00\x01\x1F\x7F", 4)), "{\"event\":\"E\",\"t\":\"\\u0000\\u0001\\u001f\x7F\"}");
  EXPECT_EQ(WithText("caf\xE9"), "{\"event\":\"E\",\"t\":\"caf\xC3\xA9\"}");
}

// Members come out sorted by name, not in the order they were added, so "event" comes first here
// only because it sorts first.
TEST(CliJson, LinesAsTheEventsPrintThem) {
  EXPECT_EQ(TJsonLine("SignedOn").Line(), R"({"event":"SignedOn"})");
  EXPECT_EQ(TJsonLine("ContactOffline").Text("uin", "111").Line(), R"({"event":"ContactOffline","uin":"111"})");
  EXPECT_EQ(TJsonLine("Error").Number("kind", 6).Text("message", "Bad password").Line(),
            R"({"event":"Error","kind":6,"message":"Bad password"})");
  // Client texts are Windows-1252: converted to UTF-8, then escaped.
  EXPECT_EQ(TJsonLine("Error").Text("message", "\x80 \"caf\xE9\"\r\n").Line(),
            "{\"event\":\"Error\",\"message\":\"\xE2\x82\xAC \\\"caf\xC3\xA9\\\"\\r\\n\"}");
}

// Texts writes a JSON array, which may be empty. Because members sort by name, "emails" comes
// before "event".
TEST(CliJson, ListsAndNameTextLines) {
  EXPECT_EQ(TJsonLine("InfoEmails").Texts("emails", {}).Line(), R"({"emails":[],"event":"InfoEmails"})");
  EXPECT_EQ(TJsonLine("InfoEmails").Texts("emails", {"a@b.example", "z\xE9@c.example"}).Line(),
            "{\"emails\":[\"a@b.example\",\"z\xC3\xA9@c.example\"],\"event\":\"InfoEmails\"}");
  // A line is cut at its first "=": a code without a name gives an empty name, a line
  // without "=" is all name.
  EXPECT_EQ(TJsonLine("InfoInterests")
                .NamedTexts("interests", {"Art=peinture \x80", "=inconnu", "Music=a=b", "Sport"})
                .Line(),
            "{\"event\":\"InfoInterests\",\"interests\":[{\"name\":\"Art\",\"text\":\"peinture \xE2\x82\xAC\"},"
            "{\"name\":\"\",\"text\":\"inconnu\"},{\"name\":\"Music\",\"text\":\"a=b\"},"
            "{\"name\":\"Sport\",\"text\":\"\"}]}");
}

TEST(CliJson, CommandLines) {
  const auto quit = icq::cli::ParseJsonCommand(R"({"cmd":"quit"})");
  ASSERT_TRUE(quit.Ok) << quit.Error;
  EXPECT_EQ(quit.Name, QStringLiteral("quit"));

  const auto message = icq::cli::ParseJsonCommand(R"( {"text":"caf\u00e9","cmd":"message","uin":"111"} )");
  ASSERT_TRUE(message.Ok) << message.Error;
  EXPECT_EQ(message.Name, QStringLiteral("message"));
  EXPECT_EQ(message.Fields.value(QStringLiteral("text")).toString(), QString::fromUtf8("caf\xC3\xA9"));

  struct Case {
    const char* Line;
    const char* Error;  // a part of the message
  };
  // The refused inputs are: empty or truncated input, extra data after the object, arrays even
  // when they hold a command, a missing, non-string or empty "cmd", and bytes that are not valid
  // UTF-8, which count as "not JSON".
  for (const Case& c : {Case{"", "not JSON"}, Case{"quit", "not JSON"}, Case{R"({"cmd":"quit")", "not JSON"},
                        Case{R"({"cmd":"quit"} {})", "not JSON"}, Case{"[1]", "JSON object"},
                        Case{R"([{"cmd":"quit"}])", "JSON object"}, Case{"{}", "\"cmd\""}, Case{R"({"cmd":7})", "\"cmd\""},
                        Case{R"({"cmd":""})", "\"cmd\""}, Case{"{\"cmd\":\"q\xFF\"}", "not JSON"}}) {
    const auto parsed = icq::cli::ParseJsonCommand(c.Line);
    EXPECT_FALSE(parsed.Ok) << c.Line;
    EXPECT_NE(parsed.Error.find(c.Error), std::string::npos) << c.Line << ": " << parsed.Error;
  }
  // CommandErrorLine wraps a message into a CommandError event and escapes it like any Text, which
  // is why the quotes come out as \".
  EXPECT_EQ(icq::cli::CommandErrorLine("not JSON: \"x\""),
            R"({"event":"CommandError","message":"not JSON: \"x\""})");
}

}  // namespace
