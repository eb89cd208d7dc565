// Tests of the JSON lines of the login events.
#include "tools/cli/JsonEvents.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using icq::cli::JsonString;
using icq::cli::TJsonLine;

TEST(CliJson, StringEscaping) {
  EXPECT_EQ(JsonString(""), "\"\"");
  EXPECT_EQ(JsonString("a\"b\\c/d"), "\"a\\\"b\\\\c/d\"");
  EXPECT_EQ(JsonString("\b\f\n\r\t"), "\"\\b\\f\\n\\r\\t\"");
  EXPECT_EQ(JsonString(std::string("\x00\x01\x1F\x7F", 4)), "\"\\u0000\\u0001\\u001f\x7F\"");
  EXPECT_EQ(JsonString("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
}

TEST(CliJson, LinesAsTheEventsPrintThem) {
  EXPECT_EQ(TJsonLine("SignedOn").Line(), R"({"event":"SignedOn"})");
  EXPECT_EQ(TJsonLine("ContactOffline").Text("uin", "111").Line(), R"({"event":"ContactOffline","uin":"111"})");
  EXPECT_EQ(TJsonLine("Error").Number("kind", 6).Text("message", "Bad password").Line(),
            R"({"event":"Error","kind":6,"message":"Bad password"})");
  // Client texts are Windows-1252: converted to UTF-8, then escaped.
  EXPECT_EQ(TJsonLine("Error").Text("message", "\x80 \"caf\xE9\"\r\n").Line(),
            "{\"event\":\"Error\",\"message\":\"\xE2\x82\xAC \\\"caf\xC3\xA9\\\"\\r\\n\"}");
}

}  // namespace
