// Fuzz target: caldrin-server's frame splitter and request parsers (sign-on, status, meta
// requests and the directory's requests, messages and their acknowledgements, contact
// lists and authorization) over a client's stream.
// Input layout: one byte S choosing the size of the pieces the stream arrives in (S % 64 + 1
// bytes, 0 meaning all at once), then the stream itself.
#include "tools/server/ContactRequests.h"
#include "tools/server/DirectoryRequests.h"
#include "tools/server/Frames.h"
#include "tools/server/Messages.h"
#include "tools/server/Md5Login.h"
#include "tools/server/Requests.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace icq;
using namespace icq::server;

namespace {

/// Every parser over one frame, its data copied to an allocation of its exact size so that
/// a read past the frame is caught.
void ParseFrame(const TFrame& Frame) {
  const std::size_t size = Frame.Data.size();
  std::unique_ptr<char[]> copy(new char[size ? size : 1]);
  if (size) std::memcpy(copy.get(), Frame.Data.data(), size);
  const std::string_view data(copy.get(), size);

  if (Frame.Channel == 1) {
    (void)IsHello(data);
    TLoginRequest login;
    (void)ParseLoginRequest(data, login);
    std::string cookie;
    (void)ParseCookieRequest(data, cookie);
    return;
  }
  TSnacHeader snac;
  std::string_view body;
  if (!ParseSnac(data, snac, body)) return;
  TRegistrationRequest registration;
  (void)ParseRegistrationRequest(body, registration);
  std::vector<std::uint32_t> uins;
  (void)ParseUinList(body, uins);
  TStatusRequest status;
  (void)ParseStatusRequest(body, status);
  TMetaRequest meta;
  (void)ParseMetaRequest(body, meta);
  TDirectoryRequest directory;
  if (ParseDirectoryRequest(body, directory)) {
    // Every reader over the request's data, whatever its subtype says.
    const std::string data(directory.Data);
    std::uint32_t number = 0;
    std::string text;
    TNameQuery query;
    TGeneralDetails general;
    (void)ParseUinQuery(data, number);
    (void)ParseEmailQuery(data, text);
    (void)ParseNameQuery(data, query);
    (void)ParseGeneralDetails(data, general);
    (void)ParseAboutText(data, text);
    (void)ParseNewPassword(data, text);
    (void)ParseDeleteRequest(data, number, text);
  }
  TMessageRequest message;
  if (ParseMessageRequest(body, message) && message.MessageTlv.size() >= 4) {
    // The text is read from the value of the message TLV, its 4-byte header left out.
    const std::string value(message.MessageTlv.substr(4));
    (void)PlainMessageText(value);
  }
  TMessageAck ack;
  (void)ParseMessageAck(body, ack);
  std::uint32_t keyUin = 0;
  (void)ParseKeyRequest(body, keyUin);
  TMd5LoginRequest md5;
  (void)ParseMd5LoginRequest(body, md5);
  std::string_view contacts = body;
  if (!SkipSnacExtension(snac, contacts)) return;
  std::vector<TListItem> items;
  (void)ParseListItems(contacts, items);
  std::uint32_t changed = 0, uin = 0;
  std::uint16_t count = 0;
  (void)ParseListCheck(contacts, changed, count);
  std::string reason;
  bool granted = false;
  (void)ParseAuthRequest(contacts, uin, reason);
  (void)ParseAuthReply(contacts, uin, granted, reason);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  const std::size_t piece = Data[0] == 0 ? Size : Data[0] % 64 + 1;
  const std::string_view stream(reinterpret_cast<const char*>(Data + 1), Size - 1);
  TFrameSplitter splitter;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    splitter.Append(stream.substr(at, piece));
    TFrame frame;
    TFrameStatus status;
    while ((status = splitter.Next(frame)) == TFrameStatus::Frame) ParseFrame(frame);
    if (status == TFrameStatus::Malformed) break;
  }
  return 0;
}
