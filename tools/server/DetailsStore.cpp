// The details store: one table per part of the details, written in transactions, and the
// searches, which compare texts through a case-folding SQL function.
#include "tools/server/DetailsStore.h"

#include "tools/server/Statement.h"

#include <sqlite3.h>

namespace icq::server {
namespace {

// Folds one Windows-1252 byte to lower case. ASCII A to Z, and 0xC0 to 0xDE except 0xD7, move up
// by 0x20, e.g. 0x41 becomes 0x61 and 0xC9 becomes 0xE9. The bytes 0x8A, 0x8C and 0x8E move up by
// 0x10, and 0x9F becomes 0xFF. Every other byte, lower case included, stays as it is.
std::uint8_t FoldByte(std::uint8_t C) {
  if (C >= 'A' && C <= 'Z') return static_cast<std::uint8_t>(C + 0x20);
  // À to Þ but the multiplication sign; Š, Œ, Ž; Ÿ.
  if (C >= 0xC0 && C <= 0xDE && C != 0xD7) return static_cast<std::uint8_t>(C + 0x20);
  if (C == 0x8A || C == 0x8C || C == 0x8E) return static_cast<std::uint8_t>(C + 0x10);
  if (C == 0x9F) return 0xFF;
  return C;
}

/// caldrin_fold(X): X's bytes case-folded, as a blob; NULL stays NULL.
void FoldFunction(sqlite3_context* Context, int, sqlite3_value** Values) {
  // Reads text and blob values alike as raw bytes; an empty value gives an empty blob. The result
  // is a blob, so it compares equal only with blob-bound parameters.
  if (sqlite3_value_type(Values[0]) == SQLITE_NULL) {
    sqlite3_result_null(Context);
    return;
  }
  const auto* data = static_cast<const char*>(sqlite3_value_blob(Values[0]));
  const int size = sqlite3_value_bytes(Values[0]);
  const std::string folded = FoldCase(data && size > 0 ? std::string(data, static_cast<std::size_t>(size)) : "");
  // SQLITE_TRANSIENT makes SQLite copy the bytes, because folded is destroyed when the function
  // returns.
  sqlite3_result_blob(Context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

// Find reads the columns in this order: 0 uin, 1 to 4 nick, first name, last name and e-mail, 5
// the publish flag, 6 the authorization flag, 7 gender, 8 age. The LEFT JOINs keep accounts that
// have no general or personal row.
constexpr const char* HitColumns =
    "SELECT a.uin, g.nick, g.first_name, g.last_name, g.email, g.publish_email, a.auth_required, p.gender, p.age"
    " FROM accounts a LEFT JOIN details_general g ON g.uin = a.uin LEFT JOIN details_personal p ON p.uin = a.uin ";

/// Binds Texts to the parameters From, From + 1, ...
void Texts(TStatement& Statement, int From, std::initializer_list<const std::string*> Values) {
  // Texts are bound as blobs, so they compare equal to the blob results of caldrin_fold.
  for (const std::string* value : Values) Statement.Blob(From++, *value);
}

}  // namespace

// Folds every byte with FoldByte without changing the length, so a folded prefix is as long as the
// original one.
std::string FoldCase(std::string Text) {
  for (char& c : Text) c = static_cast<char>(FoldByte(static_cast<std::uint8_t>(c)));
  return Text;
}

// Registers caldrin_fold on the account store's connection, and only when that connection is open;
// the e-mail and name searches call it in their SQL.
TDetailsStore::TDetailsStore(TAccountStore& Accounts) : Accounts(Accounts) {
  if (sqlite3* db = Accounts.Handle())
    sqlite3_create_function_v2(db, "caldrin_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, FoldFunction,
                               nullptr, nullptr, nullptr);
}

// Keeps the connection's last error message as Why, or a fixed text when there is no handle, and
// returns Failed.
TStoreResult TDetailsStore::Failure() {
  sqlite3* db = Accounts.Handle();
  Why = db ? sqlite3_errmsg(db) : "the database is not open";
  return TStoreResult::Failed;
}

// Copies the account store's error only on Failed; NotFound leaves Why as it was.
TStoreResult TDetailsStore::Exists(std::uint32_t UIN) {
  const TStoreResult found = Accounts.Exists(UIN);
  if (found == TStoreResult::Failed) Why = Accounts.Error();
  return found;
}

// Fills a local TUserDetails and moves it into Details only at the end, so a failure or NotFound
// leaves Details untouched. Only a missing accounts row gives NotFound; a missing row in a details
// table leaves that part at its defaults.
TStoreResult TDetailsStore::Load(std::uint32_t UIN, TUserDetails& Details) {
  sqlite3* db = Accounts.Handle();
  TUserDetails d;
  {
    TStatement select(db, "SELECT auth_required FROM accounts WHERE uin = ?");
    if (!select) return Failure();
    select.Int(1, UIN);
    const int step = select.Step();
    if (step == SQLITE_DONE) return TStoreResult::NotFound;
    if (step != SQLITE_ROW) return Failure();
    // The authorization flag is read from the accounts table, not from details_general.
    d.General.Auth = select.Number(0) != 0;
  }
  {
    TStatement select(db,
                      "SELECT nick, first_name, last_name, email, city, state, phone, fax, street, cellular, zip,"
                      " country, time_zone, publish_email FROM details_general WHERE uin = ?");
    if (!select) return Failure();
    select.Int(1, UIN);
    const int step = select.Step();
    if (step == SQLITE_ROW) {
      TGeneralDetails& g = d.General;
      int column = 0;
      // Columns 0 to 10 follow the order of the texts in the SELECT.
      for (std::string* text : {&g.Nick, &g.FirstName, &g.LastName, &g.Email, &g.City, &g.State, &g.Phone, &g.Fax,
                                &g.Street, &g.Cellular, &g.Zip})
        *text = select.Text(column++);
      g.Country = static_cast<std::uint16_t>(select.Number(11));
      g.TimeZone = static_cast<std::uint8_t>(select.Number(12));
      g.PublishEmail = select.Number(13) != 0;
    } else if (step != SQLITE_DONE) {
      return Failure();
    }
  }
  {
    TStatement select(db,
                      "SELECT city, state, phone, fax, street, zip, country, company, department, position,"
                      " occupation, homepage FROM details_work WHERE uin = ?");
    if (!select) return Failure();
    select.Int(1, UIN);
    const int step = select.Step();
    if (step == SQLITE_ROW) {
      TWorkDetails& w = d.Work;
      int column = 0;
      for (std::string* text : {&w.City, &w.State, &w.Phone, &w.Fax, &w.Street, &w.Zip}) *text = select.Text(column++);
      w.Country = static_cast<std::uint16_t>(select.Number(6));
      w.Company = select.Text(7);
      w.Department = select.Text(8);
      w.Position = select.Text(9);
      w.Occupation = static_cast<std::uint16_t>(select.Number(10));
      w.Homepage = select.Text(11);
    } else if (step != SQLITE_DONE) {
      return Failure();
    }
  }
  {
    TStatement select(db,
                      "SELECT age, gender, homepage, birth_year, birth_month, birth_day, language1, language2,"
                      " language3 FROM details_personal WHERE uin = ?");
    if (!select) return Failure();
    select.Int(1, UIN);
    const int step = select.Step();
    if (step == SQLITE_ROW) {
      TPersonalDetails& p = d.Personal;
      p.Age = static_cast<std::uint16_t>(select.Number(0));
      p.Gender = static_cast<std::uint8_t>(select.Number(1));
      p.Homepage = select.Text(2);
      p.BirthYear = static_cast<std::uint16_t>(select.Number(3));
      p.BirthMonth = static_cast<std::uint8_t>(select.Number(4));
      p.BirthDay = static_cast<std::uint8_t>(select.Number(5));
      for (int i = 0; i < 3; ++i) p.Languages[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(select.Number(6 + i));
    } else if (step != SQLITE_DONE) {
      return Failure();
    }
  }
  {
    TStatement select(db, "SELECT about FROM details_about WHERE uin = ?");
    if (!select) return Failure();
    select.Int(1, UIN);
    const int step = select.Step();
    if (step == SQLITE_ROW) d.About = select.Text(0);
    else if (step != SQLITE_DONE) return Failure();
  }
  {
    TStatement select(db, "SELECT published, address FROM details_emails WHERE uin = ? ORDER BY position");
    if (!select) return Failure();
    select.Int(1, UIN);
    int step;
    while ((step = select.Step()) == SQLITE_ROW) d.Emails.push_back({select.Number(0) != 0, select.Text(1)});
    if (step != SQLITE_DONE) return Failure();
  }
  {
    TStatement select(db, "SELECT code, text FROM details_interests WHERE uin = ? ORDER BY position");
    if (!select) return Failure();
    select.Int(1, UIN);
    int step;
    while ((step = select.Step()) == SQLITE_ROW)
      d.Interests.push_back({static_cast<std::uint16_t>(select.Number(0)), select.Text(1)});
    if (step != SQLITE_DONE) return Failure();
  }
  {
    TStatement select(db,
                      "SELECT affiliation, code, text FROM details_backgrounds WHERE uin = ?"
                      " ORDER BY affiliation, position");
    if (!select) return Failure();
    select.Int(1, UIN);
    int step;
    // One table holds both lists: rows with affiliation 0 go to Backgrounds and the others to
    // Affiliations, each in stored order.
    while ((step = select.Step()) == SQLITE_ROW)
      (select.Number(0) ? d.Affiliations : d.Backgrounds)
          .push_back({static_cast<std::uint16_t>(select.Number(1)), select.Text(2)});
    if (step != SQLITE_DONE) return Failure();
  }
  Details = std::move(d);
  return TStoreResult::Ok;
}

// Replaces the general row and then sets the account's authorization flag. It returns false at the
// first failed step without undoing the earlier one; the callers run it inside a transaction they
// then leave uncommitted.
bool TDetailsStore::WriteGeneral(std::uint32_t UIN, const TGeneralDetails& G) {
  sqlite3* db = Accounts.Handle();
  TStatement insert(db,
                    "INSERT OR REPLACE INTO details_general (uin, nick, first_name, last_name, email, city, state,"
                    " phone, fax, street, cellular, zip, country, time_zone, publish_email)"
                    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert) return false;
  insert.Int(1, UIN);
  // Parameters 2 to 12 take the eleven texts in the order of the column list.
  Texts(insert, 2, {&G.Nick, &G.FirstName, &G.LastName, &G.Email, &G.City, &G.State, &G.Phone, &G.Fax, &G.Street,
                    &G.Cellular, &G.Zip});
  insert.Int(13, G.Country);
  insert.Int(14, G.TimeZone);
  insert.Int(15, G.PublishEmail ? 1 : 0);
  if (insert.Step() != SQLITE_DONE) return false;
  TStatement flag(db, "UPDATE accounts SET auth_required = ? WHERE uin = ?");
  if (!flag) return false;
  flag.Int(1, G.Auth ? 1 : 0);
  flag.Int(2, UIN);
  return flag.Step() == SQLITE_DONE;
}

bool TDetailsStore::WriteAbout(std::uint32_t UIN, const std::string& About) {
  TStatement insert(Accounts.Handle(), "INSERT OR REPLACE INTO details_about (uin, about) VALUES (?, ?)");
  if (!insert) return false;
  insert.Int(1, UIN);
  insert.Blob(2, About);
  return insert.Step() == SQLITE_DONE;
}

// The account is checked inside the same transaction as the write, so NotFound writes nothing.
TStoreResult TDetailsStore::SaveGeneral(std::uint32_t UIN, const TGeneralDetails& General) {
  TTransaction transaction(Accounts.Handle());
  if (!transaction) return Failure();
  if (const TStoreResult found = Exists(UIN); found != TStoreResult::Ok) return found;
  if (!WriteGeneral(UIN, General) || !transaction.Commit()) return Failure();
  return TStoreResult::Ok;
}

TStoreResult TDetailsStore::SaveAbout(std::uint32_t UIN, const std::string& About) {
  TTransaction transaction(Accounts.Handle());
  if (!transaction) return Failure();
  if (const TStoreResult found = Exists(UIN); found != TStoreResult::Ok) return found;
  if (!WriteAbout(UIN, About) || !transaction.Commit()) return Failure();
  return TStoreResult::Ok;
}

// Replaces every part of the details in one transaction: the single-row tables are overwritten,
// and the e-mail, interest and background lists are deleted and inserted again with positions
// counted from 0. Any failure returns before Commit, so nothing is committed.
TStoreResult TDetailsStore::SaveAll(std::uint32_t UIN, const TUserDetails& D) {
  sqlite3* db = Accounts.Handle();
  TTransaction transaction(db);
  if (!transaction) return Failure();
  if (const TStoreResult found = Exists(UIN); found != TStoreResult::Ok) return found;
  if (!WriteGeneral(UIN, D.General) || !WriteAbout(UIN, D.About)) return Failure();
  {
    const TWorkDetails& w = D.Work;
    TStatement insert(db,
                      "INSERT OR REPLACE INTO details_work (uin, city, state, phone, fax, street, zip, country,"
                      " company, department, position, occupation, homepage)"
                      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert) return Failure();
    insert.Int(1, UIN);
    Texts(insert, 2, {&w.City, &w.State, &w.Phone, &w.Fax, &w.Street, &w.Zip});
    insert.Int(8, w.Country);
    Texts(insert, 9, {&w.Company, &w.Department, &w.Position});
    insert.Int(12, w.Occupation);
    insert.Blob(13, w.Homepage);
    if (insert.Step() != SQLITE_DONE) return Failure();
  }
  {
    const TPersonalDetails& p = D.Personal;
    TStatement insert(db,
                      "INSERT OR REPLACE INTO details_personal (uin, age, gender, homepage, birth_year,"
                      " birth_month, birth_day, language1, language2, language3)"
                      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert) return Failure();
    insert.Int(1, UIN);
    insert.Int(2, p.Age);
    insert.Int(3, p.Gender);
    insert.Blob(4, p.Homepage);
    insert.Int(5, p.BirthYear);
    insert.Int(6, p.BirthMonth);
    insert.Int(7, p.BirthDay);
    for (int i = 0; i < 3; ++i) insert.Int(8 + i, p.Languages[static_cast<std::size_t>(i)]);
    if (insert.Step() != SQLITE_DONE) return Failure();
  }
  // Deleting first keeps a shorter list from leaving old rows behind, e.g. two stored addresses
  // followed by a save with one leave a single row at position 0.
  for (const char* sql : {"DELETE FROM details_emails WHERE uin = ?", "DELETE FROM details_interests WHERE uin = ?",
                          "DELETE FROM details_backgrounds WHERE uin = ?"}) {
    TStatement remove(db, sql);
    if (!remove) return Failure();
    remove.Int(1, UIN);
    if (remove.Step() != SQLITE_DONE) return Failure();
  }
  std::int64_t position = 0;
  for (const TExtraEmail& email : D.Emails) {
    TStatement insert(db, "INSERT INTO details_emails (uin, position, published, address) VALUES (?, ?, ?, ?)");
    if (!insert) return Failure();
    insert.Int(1, UIN);
    insert.Int(2, position++);
    insert.Int(3, email.Published ? 1 : 0);
    insert.Blob(4, email.Address);
    if (insert.Step() != SQLITE_DONE) return Failure();
  }
  position = 0;
  for (const TCodedText& interest : D.Interests) {
    TStatement insert(db, "INSERT INTO details_interests (uin, position, code, text) VALUES (?, ?, ?, ?)");
    if (!insert) return Failure();
    insert.Int(1, UIN);
    insert.Int(2, position++);
    insert.Int(3, interest.Code);
    insert.Blob(4, interest.Text);
    if (insert.Step() != SQLITE_DONE) return Failure();
  }
  // Both lists share details_backgrounds, told apart by the affiliation column; position restarts
  // at 0 for each.
  for (const auto* list : {&D.Backgrounds, &D.Affiliations}) {
    position = 0;
    for (const TCodedText& entry : *list) {
      TStatement insert(db,
                        "INSERT INTO details_backgrounds (uin, affiliation, position, code, text)"
                        " VALUES (?, ?, ?, ?, ?)");
      if (!insert) return Failure();
      insert.Int(1, UIN);
      insert.Int(2, list == &D.Affiliations ? 1 : 0);
      insert.Int(3, position++);
      insert.Int(4, entry.Code);
      insert.Blob(5, entry.Text);
      if (insert.Step() != SQLITE_DONE) return Failure();
    }
  }
  return transaction.Commit() ? TStoreResult::Ok : Failure();
}

// Runs one search: Bind fills the search parameters, and the highest-numbered parameter always
// gets MaxSearchHits, so every search's SQL must end with its LIMIT parameter. Hits is replaced
// only when every row was read.
TStoreResult TDetailsStore::Find(const std::string& Sql, const std::function<void(TStatement&)>& Bind,
                                 std::vector<TSearchHit>& Hits) {
  TStatement select(Accounts.Handle(), Sql.c_str());
  if (!select) return Failure();
  Bind(select);
  // sqlite3_bind_parameter_count gives the largest parameter index, so the limit goes to ?4 in the
  // name search, to ?2 in the e-mail search and to the second ? in the number search.
  select.Int(sqlite3_bind_parameter_count(*select), MaxSearchHits);
  std::vector<TSearchHit> hits;
  int step;
  while ((step = select.Step()) == SQLITE_ROW) {
    TSearchHit hit;
    hit.UIN = static_cast<std::uint32_t>(select.Number(0));
    hit.Nick = select.Text(1);
    hit.FirstName = select.Text(2);
    hit.LastName = select.Text(3);
    // The primary address is copied only when its publish flag is set; otherwise the hit's e-mail
    // stays empty.
    if (select.Number(5) != 0) hit.Email = select.Text(4);
    hit.Auth = select.Number(6) != 0;
    hit.Gender = static_cast<std::uint8_t>(select.Number(7));
    hit.Age = static_cast<std::uint16_t>(select.Number(8));
    hits.push_back(std::move(hit));
  }
  if (step != SQLITE_DONE) return Failure();
  Hits = std::move(hits);
  return TStoreResult::Ok;
}

TStoreResult TDetailsStore::FindByUIN(std::uint32_t UIN, std::vector<TSearchHit>& Hits) {
  return Find(std::string(HitColumns) + "WHERE a.uin = ? LIMIT ?", [&](TStatement& S) { S.Int(1, UIN); }, Hits);
}

// Compares the folded address with the published primary address and with every published extra
// one, so case does not matter and unpublished addresses never match. EXISTS keeps an account with
// several matching addresses to one hit.
TStoreResult TDetailsStore::FindByEmail(const std::string& Email, std::vector<TSearchHit>& Hits) {
  const std::string folded = FoldCase(Email);
  return Find(std::string(HitColumns) +
                  "WHERE (g.publish_email = 1 AND caldrin_fold(g.email) = ?1)"
                  " OR EXISTS (SELECT 1 FROM details_emails e WHERE e.uin = a.uin AND e.published = 1"
                  " AND caldrin_fold(e.address) = ?1)"
                  " ORDER BY a.uin LIMIT ?2",
              [&](TStatement& S) { S.Blob(1, folded); }, Hits);
}

// Each name given must be a byte prefix of the folded stored one, and an empty name matches
// anything, e.g. nick "Jo" folds to "jo" and finds "JOANNA". With all three empty, every account
// matches up to MaxSearchHits.
TStoreResult TDetailsStore::FindByName(const std::string& Nick, const std::string& FirstName,
                                       const std::string& LastName, std::vector<TSearchHit>& Hits) {
  const std::string nick = FoldCase(Nick), first = FoldCase(FirstName), last = FoldCase(LastName);
  return Find(std::string(HitColumns) +
                  "WHERE (length(?1) = 0 OR substr(caldrin_fold(g.nick), 1, length(?1)) = ?1)"
                  " AND (length(?2) = 0 OR substr(caldrin_fold(g.first_name), 1, length(?2)) = ?2)"
                  " AND (length(?3) = 0 OR substr(caldrin_fold(g.last_name), 1, length(?3)) = ?3)"
                  " ORDER BY a.uin LIMIT ?4",
              [&](TStatement& S) { Texts(S, 1, {&nick, &first, &last}); }, Hits);
}

}  // namespace icq::server
