// The information service's directory on the logged-in service: users' details, searches,
// the own details, the password change and the account deletion.
#include "tools/server/SessionService.h"

#include "tools/server/AccountStore.h"
#include "tools/server/DirectoryAnswers.h"
#include "tools/server/DirectoryRequests.h"
#include "tools/server/Md5Secrets.h"

#include "icqworks/LookupTables.h"

namespace icq::server {
namespace {

// The subtypes HandleDirectory's switch dispatches on; each is compared with
// TDirectoryRequest::SubType, which ParseDirectoryRequest reads little-endian right after the meta
// block's head.
constexpr std::uint16_t FullInfo = 0x04B2;
constexpr std::uint16_t ShortInfo = 0x04BA;
constexpr std::uint16_t SearchByUIN = 0x0569;
constexpr std::uint16_t SearchByEmail = 0x0573;
constexpr std::uint16_t SearchByName = 0x0515;
constexpr std::uint16_t SaveGeneral = 0x03EA;
constexpr std::uint16_t SaveAbout = 0x0406;
constexpr std::uint16_t ChangePassword = 0x042E;
constexpr std::uint16_t DeleteAccount = 0x04C4;

/// The search hit's status word: 1 when the searcher may see the account online, else 0.
constexpr std::uint16_t HitOffline = 0;
// sendHits picks HitOnline only when the hit's account is in OnlineUsers and MaySee lets the
// searcher see it, so an account hidden from the searcher is reported offline.
constexpr std::uint16_t HitOnline = 1;

// When the full details cannot be loaded, each of these seven parts is answered with
// ResultFailure, in the order BuildFullDetails sends them on success, so the client gets the same
// set of reply subtypes either way.
constexpr std::uint16_t FullDetailsParts[] = {ReplyGeneral,   ReplyWork,      ReplyPersonal,   ReplyAbout,
                                              ReplyEmails,    ReplyInterests, ReplyBackgrounds};

}  // namespace

// Every answer is addressed through `to` with the own number, the request's sequence and the SNAC
// request id. The password change and the deletion hand their hashing to Hashing and end later in
// FinishPasswordChange or FinishDeletion, which look the connection up again by its id.
void TSessionService::HandleDirectory(TUser& User, const TSnacHeader& Snac, std::string_view Body) {
  TConnection& connection = *User.Connection;
  // A reference to the connection's counter, so each builder advances it in place; a builder
  // leaves it unchanged when its frame does not fit.
  std::uint16_t& seq = connection.Seq;
  const std::uint32_t own = User.Presence.UIN;
  TDirectoryRequest request;
  // A request that does not parse gets no answer at all, only a log line, because the reply's
  // sequence comes from the parsed request.
  if (!ParseDirectoryRequest(Body, request)) {
    connection.Log("directory request without a subtype dropped");
    return;
  }
  const TReplyTo to{own, request.Sequence, Snac.ReqID};
  // Sends a bare result frame for SubType, with no data after the result byte.
  auto answer = [&](std::uint16_t SubType, std::uint8_t Result) {
    connection.Reply(BuildDirectoryResult(to, SubType, Result, seq), to.RequestId);
  };
  auto refuse = [&](std::uint16_t SubType, const std::string& Why) {
    connection.Log("directory request of " + std::to_string(own) + " refused: " + Why);
    answer(SubType, ResultFailure);
  };
  // An empty hit list is answered with one failing ReplySearchLast. Otherwise one frame per hit,
  // the last one built as ReplySearchLast: with three hits the client gets two ReplySearchHit
  // frames and then one ReplySearchLast.
  auto sendHits = [&](const std::vector<TSearchHit>& Hits) {
    if (Hits.empty()) return answer(ReplySearchLast, ResultFailure);
    for (std::size_t i = 0; i < Hits.size(); ++i) {
      const auto it = OnlineUsers.find(Hits[i].UIN);
      const bool online = it != OnlineUsers.end() && MaySee(User, *it->second);
      connection.Reply(BuildSearchHit(to, Hits[i], online ? HitOnline : HitOffline, i + 1 == Hits.size(), seq), to.RequestId);
    }
  };
  // NotFound is logged as "no account", any other result with the store's error text; both answer
  // ResultFailure.
  auto storeFailed = [&](std::uint16_t SubType, TStoreResult Result, const std::string& Error) {
    refuse(SubType, Result == TStoreResult::NotFound ? "no account" : "database error: " + Error);
  };

  switch (request.SubType) {
    case FullInfo: {
      std::uint32_t target = 0;
      TUserDetails details;
      // An unreadable query is handled as NotFound, so it gets the same seven failure frames as a
      // missing account; only Failed logs the database error.
      const TStoreResult found =
          ParseUinQuery(request.Data, target) ? Details.Load(target, details) : TStoreResult::NotFound;
      if (found != TStoreResult::Ok) {
        if (found == TStoreResult::Failed) connection.Log("database error: " + Details.Error());
        for (const std::uint16_t part : FullDetailsParts) answer(part, ResultFailure);
        return;
      }
      // The seven frames are already numbered from seq in order, so they must be sent in the order
      // returned.
      for (const std::string& frame : BuildFullDetails(to, details, seq)) connection.Reply(frame, to.RequestId);
      return;
    }
    case ShortInfo: {
      std::uint32_t target = 0;
      TUserDetails details;
      if (!ParseUinQuery(request.Data, target)) return refuse(ReplyShort, "unreadable short-details request");
      const TStoreResult found = Details.Load(target, details);
      if (found != TStoreResult::Ok) return storeFailed(ReplyShort, found, Details.Error());
      connection.Reply(BuildShortDetails(to, details.General, seq), to.RequestId);
      return;
    }
    // The three searches share the error handling and sendHits; only the parsing and the store
    // call differ, and each branch either returns or assigns found.
    case SearchByUIN:
    case SearchByEmail:
    case SearchByName: {
      std::vector<TSearchHit> hits;
      TStoreResult found = TStoreResult::Ok;
      if (request.SubType == SearchByUIN) {
        std::uint32_t target = 0;
        if (!ParseUinQuery(request.Data, target)) return refuse(ReplySearchLast, "unreadable search");
        found = Details.FindByUIN(target, hits);
      } else if (request.SubType == SearchByEmail) {
        std::string email;
        // An empty address is refused here, before it reaches the store.
        if (!ParseEmailQuery(request.Data, email) || email.empty())
          return refuse(ReplySearchLast, "unreadable or empty e-mail search");
        found = Details.FindByEmail(email, hits);
      } else {
        TNameQuery query;
        if (!ParseNameQuery(request.Data, query)) return refuse(ReplySearchLast, "unreadable name search");
        // FindByName lets an empty text match anything, so three empty texts would match every
        // account up to MaxSearchHits; such a search is refused instead.
        if (query.Nick.empty() && query.FirstName.empty() && query.LastName.empty())
          return refuse(ReplySearchLast, "name search without a name");
        found = Details.FindByName(query.Nick, query.FirstName, query.LastName, hits);
      }
      if (found != TStoreResult::Ok) return storeFailed(ReplySearchLast, found, Details.Error());
      sendHits(hits);
      return;
    }
    case SaveGeneral: {
      TGeneralDetails general;
      if (!ParseGeneralDetails(request.Data, general)) return refuse(ReplyGeneralSaved, "unreadable general details");
      // Country 0 passes without a lookup; any other code must have a name in CountryName's table.
      if (general.Country != 0 && CountryName(general.Country).empty())
        return refuse(ReplyGeneralSaved, "unknown country " + std::to_string(general.Country));
      // Saved under the requester's own number, whatever the request holds.
      const TStoreResult saved = Details.SaveGeneral(own, general);
      if (saved != TStoreResult::Ok) return storeFailed(ReplyGeneralSaved, saved, Details.Error());
      answer(ReplyGeneralSaved, ResultSuccess);
      // Reached only after the save succeeded and was acknowledged, so the stored flag and
      // User.AuthRequired agree before Reconsider runs.
      if (User.AuthRequired != general.Auth) {
        // Watchers without a grant see the user now, or no longer.
        User.AuthRequired = general.Auth;
        Reconsider(User, false);
      }
      return;
    }
    case SaveAbout: {
      std::string about;
      if (!ParseAboutText(request.Data, about)) return refuse(ReplyAboutSaved, "unreadable about text");
      const TStoreResult saved = Details.SaveAbout(own, about);
      if (saved != TStoreResult::Ok) return storeFailed(ReplyAboutSaved, saved, Details.Error());
      answer(ReplyAboutSaved, ResultSuccess);
      return;
    }
    case ChangePassword: {
      std::string password;
      if (!ParseNewPassword(request.Data, password)) return refuse(ReplyPasswordSaved, "unreadable new password");
      // The MD5 secret is made now from the plain password, before that is moved into Hashing; an
      // empty QByteArray means none is kept, which FinishPasswordChange tests with isEmpty.
      const QByteArray md5 = Md5SecretsKept ? PasswordMd5(password) : QByteArray();
      // The lambda captures the connection id, not the connection, plus the reply fields, so the
      // finish step can tell whether the client is still connected.
      Hashing.Make(std::move(password), HashCost, connection.PeerAddress(), NewWanted(),
                   [this, id = connection.Id(), own, to, md5](std::optional<TPasswordHash> Hash) {
                     FinishPasswordChange(id, own, to.MetaSeq, to.RequestId, std::move(Hash), md5);
                   });
      return;
    }
    case DeleteAccount: {
      std::uint32_t target = 0;
      std::string password;
      // Every refusal before the hash check answers ResultWrongPassword, so an unreadable request,
      // another account's number, an empty password and too many attempts all look the same to the
      // client.
      if (!ParseDeleteRequest(request.Data, target, password) || target != own || password.empty()) {
        connection.Log("deletion of " + std::to_string(own) + " refused: unreadable request or another account");
        return answer(ReplyAccountDeleted, ResultWrongPassword);
      }
      // Attempts are counted per account number as text, before the stored hash is fetched.
      if (!DeleteAttempts.Allow(std::to_string(own))) {
        connection.Log("deletion of " + std::to_string(own) + " refused: too many attempts");
        return answer(ReplyAccountDeleted, ResultWrongPassword);
      }
      TPasswordHash stored;
      // A missing account or a store error answers ResultFailure rather than a wrong password.
      const TStoreResult found = Accounts.Find(own, stored);
      if (found != TStoreResult::Ok) {
        connection.Log("deletion of " + std::to_string(own) + " failed: " +
                       (found == TStoreResult::NotFound ? std::string("no account") : Accounts.Error()));
        return answer(ReplyAccountDeleted, ResultFailure);
      }
      Hashing.Check(std::move(password), std::move(stored), HashCost, connection.PeerAddress(), NewWanted(),
                    [this, id = connection.Id(), own, to](TCheckResult Result) {
                      FinishDeletion(id, own, to.MetaSeq, to.RequestId, Result.Match);
                    });
      return;
    }
    default:
      // Unknown subtypes are logged and get no answer.
      connection.Log("ignored directory request " + std::to_string(request.SubType));
      return;
  }
}

void TSessionService::FinishPasswordChange(std::uint64_t Id, std::uint32_t UIN, std::uint16_t MetaSeq,
                                           std::uint32_t RequestId, std::optional<TPasswordHash> Hash,
                                           const QByteArray& Md5Secret) {
  // Set.Find gives null once the connection with this id is gone.
  TConnection* connection = Set.Find(Id);
  if (!connection) return;  // the client left: the password stays as it was
  const TReplyTo to{UIN, MetaSeq, RequestId};
  // An empty optional from Hashing is handled as Failed and gets the same failure answer as a
  // store error.
  const TStoreResult saved = Hash ? Accounts.SetPassword(UIN, *Hash) : TStoreResult::Failed;
  if (saved != TStoreResult::Ok) {
    connection->Log("password change of " + std::to_string(UIN) + " failed: " +
                    (saved == TStoreResult::NotFound ? std::string("no account") : Accounts.Error()));
    connection->Reply(BuildDirectoryResult(to, ReplyPasswordSaved, ResultFailure, connection->Seq), to.RequestId);
    return;
  }
  // The MD5 secret is kept only after the new hash is stored; if keeping it fails, the change
  // still counts and the client is told it succeeded, with only a log line.
  if (!Md5Secret.isEmpty() && TMd5Secrets(Accounts).Keep(UIN, Md5Secret) != TStoreResult::Ok)
    connection->Log("MD5 secret of " + std::to_string(UIN) + " not kept: " + Accounts.Error());
  connection->Log("password of " + std::to_string(UIN) + " changed");
  connection->Reply(BuildDirectoryResult(to, ReplyPasswordSaved, ResultSuccess, connection->Seq), to.RequestId);
}

void TSessionService::FinishDeletion(std::uint64_t Id, std::uint32_t UIN, std::uint16_t MetaSeq,
                                     std::uint32_t RequestId, bool Match) {
  TConnection* connection = Set.Find(Id);
  if (!connection) return;  // the client left: nothing is deleted
  const TReplyTo to{UIN, MetaSeq, RequestId};
  if (!Match) {
    connection->Log("deletion of " + std::to_string(UIN) + " refused: wrong password");
    connection->Reply(BuildDirectoryResult(to, ReplyAccountDeleted, ResultWrongPassword, connection->Seq), to.RequestId);
    return;
  }
  // The account is removed only after the password check matched.
  const TStoreResult removed = Accounts.Remove(UIN);
  if (removed != TStoreResult::Ok) {
    connection->Log("deletion of " + std::to_string(UIN) + " failed: " +
                    (removed == TStoreResult::NotFound ? std::string("no account") : Accounts.Error()));
    connection->Reply(BuildDirectoryResult(to, ReplyAccountDeleted, ResultFailure, connection->Seq), to.RequestId);
    return;
  }
  // The success answer is sent before Close ends the connection.
  connection->Reply(BuildDirectoryResult(to, ReplyAccountDeleted, ResultSuccess, connection->Seq), to.RequestId);
  // Ending the connection takes the user offline for its watchers.
  connection->Close("account " + std::to_string(UIN) + " deleted");
}

}  // namespace icq::server
