// Plain text of the rich-text (RTF) messages that other clients send.
#include "icqworks/TextHelpers.h"

namespace icq {

namespace {

constexpr std::string_view RichTextMarker = "{\\rtf1";
constexpr std::string_view LineBreak = "\r\n";

bool IsDelimiter(char C) { return C == '\\' || C == '{' || C == '}'; }

// Appends to Out what one word (the text after a delimiter, up to the next one) stands
// for. Linear in the length of the word.
void EmitWord(std::string_view Word, std::string& Out) {
  if (Word == "par") {
    Out += LineBreak;
    return;
  }
  // An escaped character: an apostrophe and two hexadecimal digits, then plain text.
  if (Word.size() >= 3 && Word[0] == '\'') {
    Out += static_cast<char>(HexToInt(Word.substr(1, 2)) & 0xFF);
    Out += Word.substr(3);
    return;
  }
  bool startsWithPar = Word.substr(0, 3) == "par";
  if (Word.find(' ') == std::string_view::npos) {
    // A bare control word: dropped, except a longer word that begins with "par".
    if (!startsWithPar || Word == "pard") return;
  }
  // A font-table entry or similar.
  if (Word.back() == ';') return;

  std::string text;
  text.reserve(Word.size());
  for (char c : Word) {
    if (c != '\r' && c != '\n') text += c;
  }
  std::string_view rest = text;
  if (rest.substr(0, 3) == "par") {
    Out += LineBreak;
    Out += rest.substr(3);
  } else {
    std::size_t space = rest.find(' ');
    if (space != std::string_view::npos) Out += rest.substr(space + 1);
  }
}

}  // namespace

std::string RtfToText(std::string_view S) {
  if (S.substr(0, RichTextMarker.size()) != RichTextMarker) return std::string(S);

  std::string result;
  std::string word;
  bool collecting = false;
  for (std::size_t i = 0; i < S.size(); ++i) {
    bool hasNext = i + 1 < S.size();
    if (IsDelimiter(S[i])) collecting = true;
    if (hasNext && IsDelimiter(S[i + 1])) {
      collecting = false;
      if (!word.empty()) EmitWord(word, result);
      word.clear();
    }
    if (collecting && hasNext) word += S[i + 1];
  }
  // A word still open at the end has no closing delimiter and is dropped.
  return result;
}

}  // namespace icq
