// The requests about users and the own account: full and short details, searches, saving
// the own details, the password change and the account deletion.
#include "client/Client.h"
#include "icqworks/DirectoryRequests.h"
#include "icqworks/TextHelpers.h"

#include <algorithm>

namespace icq {

// Every directory request is sent through here. A false Built means the builder refused the input,
// so nothing is sent and the caller gets false; otherwise the result is that of SendOnConnection.
bool TICQClient::SendDirectoryRequest(bool Built, const TPacketBuffer& Buf) {
  if (!Built) return false;
  // A failed send closes the connection at once; the client may not survive the log event.
  return SendOnConnection(Buf);
}

// Records the request as the line "MetaSeq=Target" before building it, so a reply can be matched
// to its target by request number. For example, MetaSeq 7 and Target 12345 give "7=12345". The
// name is taken before Build, which receives MetaSeq by reference.
bool TICQClient::SendTrackedRequest(std::vector<std::string>& Requests, std::uint32_t Target,
                                    void (*Build)(TPacketBuffer&, std::uint32_t, std::uint32_t, std::uint16_t&,
                                                  std::uint16_t&)) {
  if (!LoggedIn) return false;
  const std::string name = NumToStr(MetaSeq) + "=";
  // A request number used before (the counter has wrapped) answers this request now.
  std::erase_if(Requests, [&](const std::string& Line) { return Line.starts_with(name); });
  Requests.push_back(name + NumToStr(Target));
  TPacketBuffer Buf;
  Build(Buf, UIN, Target, Seq, MetaSeq);
  // Watched before sending: a failed send fires events whose handler may destroy the client, and
  // then Requests, a member, must not be touched.
  const auto alive = Life.Watch();
  if (SendDirectoryRequest(Buf.Len != 0, Buf)) return true;
  if (!alive.Alive()) return false;
  // The send failed and the client still exists, so the line added above is taken out again and no
  // reply can be matched to it.
  std::erase(Requests, name + NumToStr(Target));
  return false;
}

bool TICQClient::RequestInfo(std::uint32_t UIN) { return SendTrackedRequest(InfoRequests, UIN, BuildInfoRequest); }

bool TICQClient::RequestShortInfo(std::uint32_t UIN) {
  return SendTrackedRequest(ShortInfoRequests, UIN, BuildShortInfoRequest);
}

bool TICQClient::SearchByUIN(std::uint32_t Target) {
  if (!LoggedIn) return false;
  TPacketBuffer Buf;
  // This builder reports no failure, so SearchByUIN passes true and sends whenever the user is
  // logged in.
  BuildSearchByUIN(Buf, UIN, Target, Seq, MetaSeq);
  return SendDirectoryRequest(true, Buf);
}

bool TICQClient::SearchByEmail(std::string_view Email) {
  // An empty address is refused here, before anything is built.
  if (!LoggedIn || Email.empty()) return false;
  TPacketBuffer Buf;
  return SendDirectoryRequest(BuildSearchByEmail(Buf, UIN, Email, Seq, MetaSeq), Buf);
}

bool TICQClient::SearchByName(std::string_view Nick, std::string_view FirstName, std::string_view LastName) {
  if (!LoggedIn || (Nick.empty() && FirstName.empty() && LastName.empty())) return false;
  TPacketBuffer Buf;
  return SendDirectoryRequest(BuildSearchByName(Buf, UIN, Nick, FirstName, LastName, Seq, MetaSeq), Buf);
}

bool TICQClient::SaveGeneralInfo(const TGeneralInfo& Info) {
  if (!LoggedIn) return false;
  TPacketBuffer Buf;
  return SendDirectoryRequest(BuildSaveGeneralInfo(Buf, UIN, Info, Seq, MetaSeq), Buf);
}

bool TICQClient::SaveAbout(std::string_view Text) {
  if (!LoggedIn) return false;
  TPacketBuffer Buf;
  return SendDirectoryRequest(BuildSaveAbout(Buf, UIN, Text, Seq, MetaSeq), Buf);
}

bool TICQClient::ChangePassword(std::string_view NewPassword) {
  if (!LoggedIn || NewPassword.empty()) return false;
  TPacketBuffer Buf;
  return SendDirectoryRequest(BuildChangePassword(Buf, UIN, NewPassword, Seq, MetaSeq), Buf);
}

bool TICQClient::DeleteAccount(std::string_view Password) {
  if (!LoggedIn || Password.empty()) return false;
  TPacketBuffer Buf;
  return SendDirectoryRequest(BuildDeleteAccount(Buf, UIN, Password, Seq, MetaSeq), Buf);
}

}  // namespace icq
