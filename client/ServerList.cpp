// The server-stored contact list: its arrival and activation, changes inside edit
// sessions, and the answers to those changes.
#include "client/Client.h"
#include "client/detail/FieldReader.h"
#include "icqworks/ContactRequests.h"
#include "icqworks/TextHelpers.h"
#include "net/detail/FireEvent.h"

#include <algorithm>
#include <map>

namespace icq {

using detail::FireEvent;

namespace {

constexpr std::uint16_t TlvStoredList = 0x0006;
/// Between the list's TLV and its item count.
constexpr std::size_t ListHeadSkip = 4;
// Type and length of one TLV, two bytes each.
constexpr std::size_t TlvHeaderSize = 4;
// Names and nicknames are cut to this many bytes when reported.
constexpr std::size_t MaxShortText = 255;
/// SNAC flag of a list frame that more frames of the same list follow.
constexpr std::uint16_t SnacMoreFollows = 0x0001;

// The size is shown in whole KiB by integer division: a limit of 10240 bytes reads as 10.
std::string ListCutShort() {
  return "Stored list longer than " + std::to_string(MaxStoredListItems) + " items or " +
         std::to_string(MaxStoredListText / 1024) + " KiB of names and nicknames: the rest is left out";
}

// Types that become reported records; groups are collected separately.
constexpr bool IsRecordType(std::uint16_t Type) {
  return Type == ItemTypeContact || Type == ItemTypeVisible || Type == ItemTypeInvisible || Type == ItemTypeIgnored;
}

// A group item has group type, a non-zero group number, item number 0 and a name.
constexpr bool IsGroup(const TStoredItem& Item) {
  return Item.ItemType == ItemTypeGroup && Item.GroupID != 0 && Item.ItemID == 0 && !Item.Name.empty();
}

std::string Short(std::string Text) {
  if (Text.size() > MaxShortText) Text.resize(MaxShortText);
  return Text;
}

// Nickname and the awaiting flag are not compared.
bool SameItem(const TStoredItem& A, const TStoredItem& B) {
  return A.ItemType == B.ItemType && A.GroupID == B.GroupID && A.ItemID == B.ItemID && A.Name == B.Name;
}

/// The smallest number from 1 up that Used does not hold; 0 when every one is taken.
template <typename TUsed>
std::uint16_t FreeNumber(const std::vector<TStoredItem>& Items, TUsed Used) {
  // One flag per 16-bit value; with numbers 1, 2 and 4 in use the result is 3.
  std::vector<bool> taken(0x10000, false);
  for (const TStoredItem& item : Items) taken[Used(item)] = true;
  for (std::uint32_t n = 1; n <= 0xFFFF; ++n) {
    if (!taken[n]) return static_cast<std::uint16_t>(n);
  }
  return 0;
}

/// Reads the items of one 0x13/0x06 frame into Items; false when the frame is not a list.
/// Items are read while they lie whole within the command; the first that does not ends
/// the frame's items, and what was read before it is kept.
bool ReadListFrame(TPacketBuffer& Buf, std::vector<TStoredItem>& Items) {
  // The frame must open with one TLV of type 0x0006, whose value is skipped before the item count.
  detail::TFieldReader In(Buf);
  const std::uint32_t type = In.BE(2);
  In.Skip(In.BE(2));
  if (!In.Ok() || type != TlvStoredList) return false;
  In.Skip(ListHeadSkip);
  const std::uint32_t count = In.BE(2);
  if (!In.Ok()) return false;

  for (std::uint32_t i = 0; i < count; ++i) {
    TStoredItem item;
    // Each item: name length and name, group number, item number, type and the length of its TLV
    // block, all big-endian.
    item.Name = In.Bytes(In.BE(2));
    item.GroupID = static_cast<std::uint16_t>(In.BE(2));
    item.ItemID = static_cast<std::uint16_t>(In.BE(2));
    item.ItemType = static_cast<std::uint16_t>(In.BE(2));
    std::size_t left = In.BE(2);
    // A block longer than what is left of the command ends the frame's items.
    if (!In.Ok() || left > In.Remaining()) break;
    bool whole = true;
    while (left > 0) {
      // Under 4 bytes left cannot hold a TLV header, so the item is not whole.
      if (left < TlvHeaderSize) {
        whole = false;
        break;
      }
      const std::uint32_t tlv = In.BE(2);
      const std::size_t length = In.BE(2);
      left -= TlvHeaderSize;
      if (length > left) {
        whole = false;
        break;
      }
      if (tlv == ItemTlvNick)
        item.Nick = In.Bytes(length);
      else
        In.Skip(length);
      // The awaiting flag is set by the TLV's presence alone, whatever its length.
      if (tlv == ItemTlvAwaitingAuth) item.AwaitingAuth = true;
      left -= length;
    }
    if (!whole || !In.Ok()) break;
    Items.push_back(std::move(item));
  }
  // True even when fewer items than the count were whole.
  return true;
}

}  // namespace

void TICQClient::HandleServerList(const TFlapHeader&, const TSnacHeader& Snac, TPacketBuffer& Buf) {
  std::vector<TStoredItem> items;
  if (!ReadListFrame(Buf, items)) return;

  // A list too long for one frame comes in several: each but the last says that more
  // follows, and the list is whole at the last one.
  const bool more = (Snac.Flags & SnacMoreFollows) != 0;
  // Parts collect until a frame without the flag: for flags 1, 1 and 0 the first two frames are
  // only kept, and the third adds its items and takes the whole collection.
  if (more || ListInFrames) {
    const bool cut = KeepListPart(std::move(items));
    if (!more) {
      items = std::move(ListParts);
      ForgetListParts();
    }
    if (cut && !Report(ProtocolErrorKind, ListCutShort())) return;
    if (more) return;
  }

  std::map<std::uint16_t, std::string> groups;
  std::vector<TServerListItem> records;
  for (const TStoredItem& item : items) {
    // Group names are cut, converted, and cut again to the 255-byte limit.
    if (IsGroup(item)) groups[item.GroupID] = Short(Utf8ToAnsi(Short(item.Name)));
    if (!IsRecordType(item.ItemType)) continue;
    TServerListItem record;
    record.UIN = static_cast<std::uint32_t>(StrToNum(Short(item.Name)));
    record.Nick = Short(Utf8ToAnsi(item.Nick));
    record.ItemType = item.ItemType;
    record.ItemID = item.ItemID;
    record.GroupID = item.GroupID;
    records.push_back(std::move(record));
  }
  // Names are filled in after all items are read, so a group listed after its contacts still names
  // them.
  for (TServerListItem& record : records) {
    const auto group = groups.find(record.GroupID);
    if (group != groups.end()) record.GroupName = group->second;
  }
  // The raw items, names as received and uncut, are kept for later edits and lookups.
  StoredItems = std::move(items);

  // Activation goes out once per RequestServerList and only while logged in; a failed send fires
  // no event.
  if (ServerListPending && LoggedIn) {
    ServerListPending = false;
    TPacketBuffer Out;
    BuildServerListActivate(Out, Seq);
    if (!SendFrame(Out)) return;
  }
  FireEvent(OnStoredContacts, this, std::move(records));
}

// Marks the list as arriving in frames even when full; once full, later parts are dropped and
// false is returned, so the cut is reported once.
bool TICQClient::KeepListPart(std::vector<TStoredItem> Items) {
  ListInFrames = true;
  if (ListPartsFull) return false;
  for (TStoredItem& item : Items) {
    const std::size_t text = item.Name.size() + item.Nick.size();
    // Written as a subtraction so the sum cannot overflow; ListPartsText never exceeds the limit,
    // since it only grows by amounts that passed this test.
    if (ListParts.size() >= MaxStoredListItems || text > MaxStoredListText - ListPartsText) {
      ListPartsFull = true;
      return true;
    }
    ListPartsText += text;
    ListParts.push_back(std::move(item));
  }
  return false;
}

void TICQClient::ForgetListParts() {
  ListParts.clear();
  ListPartsText = 0;
  ListPartsFull = false;
  ListInFrames = false;
}

void TICQClient::HandleListChangeAck(const TFlapHeader&, const TSnacHeader&, TPacketBuffer& Buf) {
  detail::TFieldReader In(Buf);
  In.Skip(2);
  In.Skip(2);
  In.Skip(In.BE(2));
  // Codes other than the four known ones are reported as ListChangeFailed.
  std::uint16_t code = static_cast<std::uint16_t>(In.BE(2));
  if (!In.Ok()) return;
  if (code != ListChangeDone && code != ListChangeNotFound && code != ListChangeAlreadyThere &&
      code != ListChangeAuthRequired)
    code = ListChangeFailed;

  // Each change is answered once, in order: a refused one is undone in the known list.
  if (!PendingChanges.empty()) {
    // Answers match changes first in, first out; with nothing pending the event still fires.
    TPendingChange change = std::move(PendingChanges.front());
    PendingChanges.pop_front();
    if (code != ListChangeDone) {
      // A refused add loses its first matching item; a refused delete puts the item back at the
      // end of the list.
      if (change.Add) {
        const auto at = std::find_if(StoredItems.begin(), StoredItems.end(),
                                     [&](const TStoredItem& I) { return SameItem(I, change.Item); });
        if (at != StoredItems.end()) StoredItems.erase(at);
      } else {
        StoredItems.push_back(std::move(change.Item));
      }
    }
  }
  FireEvent(OnListChangeReply, this, code);
}

bool TICQClient::RequestServerList() {
  if (!LoggedIn) return false;
  TPacketBuffer Buf;
  BuildServerListRequest(Buf, Seq);
  // Pending is set and old parts dropped before sending, so a failed send leaves the request
  // marked pending.
  ServerListPending = true;
  ForgetListParts();  // a new list starts over
  return SendFrame(Buf);
}

bool TICQClient::AddServerContact(std::uint32_t UIN, const std::string& Nick, std::uint16_t GroupID,
                                  bool AwaitingAuth) {
  if (!LoggedIn) return false;
  TStoredItem item;
  item.Name = NumToStr(UIN);
  item.GroupID = GroupID;
  // The item number is free across all stored items, whatever their group; 0 means all are taken,
  // and nothing is sent.
  item.ItemID = FreeNumber(StoredItems, [](const TStoredItem& I) { return I.ItemID; });
  item.ItemType = ItemTypeContact;
  item.Nick = AnsiToUtf8(Nick);
  item.AwaitingAuth = AwaitingAuth;
  if (item.ItemID == 0) return false;
  return SendListChange(true, item);
}

bool TICQClient::RemoveServerContact(std::uint32_t UIN) {
  if (!LoggedIn) return false;
  // The first contact whose name reads as this number is the one removed.
  const auto at = std::find_if(StoredItems.begin(), StoredItems.end(), [&](const TStoredItem& I) {
    return I.ItemType == ItemTypeContact && !I.Name.empty() && static_cast<std::uint32_t>(StrToNum(I.Name)) == UIN;
  });
  if (at == StoredItems.end()) return false;
  // Copied because SendListChange erases the matching item from StoredItems, which would leave a
  // reference to it dangling.
  const TStoredItem item = *at;
  return SendListChange(false, item);
}

bool TICQClient::AddServerGroup(const std::string& Name) {
  if (!LoggedIn || Name.empty()) return false;
  TStoredItem item;
  item.Name = AnsiToUtf8(Name);
  // Group numbers used by any item, contacts included, are not reused.
  item.GroupID = FreeNumber(StoredItems, [](const TStoredItem& I) { return I.GroupID; });
  item.ItemID = 0;
  item.ItemType = ItemTypeGroup;
  if (item.GroupID == 0) return false;
  return SendListChange(true, item);
}

std::optional<std::uint16_t> TICQClient::ServerGroupID(const std::string& Name) const {
  // The name is converted as when a group is added and compared exactly; the first match wins.
  const std::string name = AnsiToUtf8(Name);
  for (const TStoredItem& item : StoredItems) {
    if (IsGroup(item) && item.Name == name) return item.GroupID;
  }
  return std::nullopt;
}

bool TICQClient::SendListChange(bool Add, const TStoredItem& Item) {
  // Built once aside first, so that a change that cannot be built sends nothing at all.
  TPacketBuffer Buf;
  // The trial build gets a copy of Seq, so the real frames below are numbered from the same Seq
  // whatever the trial does to its argument.
  std::uint16_t trial = Seq;
  if (!(Add ? BuildListAdd(Buf, Item, trial) : BuildListDelete(Buf, Item, trial))) return false;

  if (Add) {
    // The known list changes before the server answers; the pending entry lets HandleListChangeAck
    // undo it on refusal.
    StoredItems.push_back(Item);
  } else {
    const auto at = std::find_if(StoredItems.begin(), StoredItems.end(),
                                 [&](const TStoredItem& I) { return SameItem(I, Item); });
    if (at != StoredItems.end()) StoredItems.erase(at);
  }
  PendingChanges.push_back({Add, Item});

  // Start, change and end go out as three frames; a failed send stops there, leaving the local
  // change and its pending entry in place.
  BuildListEditStart(Buf, Seq);
  if (!SendFrame(Buf)) return false;
  if (Add)
    BuildListAdd(Buf, Item, Seq);
  else
    BuildListDelete(Buf, Item, Seq);
  if (!SendFrame(Buf)) return false;
  BuildListEditEnd(Buf, Seq);
  return SendFrame(Buf);
}

void TICQClient::ForgetServerList() {
  StoredItems.clear();
  PendingChanges.clear();
  ServerListPending = false;
  ForgetListParts();
}

}  // namespace icq
