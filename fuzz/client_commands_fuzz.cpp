// Fuzz target: a signed-on client fed the commands of the messaging, information, contact
// and server-stored list families (incoming messages, message acknowledgements,
// information replies, contacts online, the stored list and the answers to its changes,
// authorization), through its frame handler, with no socket. Every frame it sends back
// must be whole.
// Input layout: one option byte (bit 0 ConvertRTF, bit 1 an automatic reply text, bits 2
// and 3 the number of the event whose handler destroys the client, 0 for none, bit 4 a
// list request and a list change made first), then commands: a kind byte (modulo 9:
// 04/07, 04/0B, 15/03, 03/0B, 13/06, 13/0E, 13/19, 13/1B, 13/1C), a big-endian 16-bit
// length, and that many bytes of command data after the SNAC header.
#include "client/ICQClient.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace icq;

namespace {

constexpr std::uint16_t Commands[][2] = {{0x0004, 0x0007}, {0x0004, 0x000B}, {0x0015, 0x0003},
                                         {0x0003, 0x000B}, {0x0013, 0x0006}, {0x0013, 0x000E},
                                         {0x0013, 0x0019}, {0x0013, 0x001B}, {0x0013, 0x001C}};
constexpr std::size_t CommandCount = sizeof Commands / sizeof Commands[0];

struct TSession {
  std::unique_ptr<TICQClient> Client = std::make_unique<TICQClient>();
  unsigned Events = 0;
  unsigned DestroyAt = 0;
  std::size_t Touched = 0;

  /// Reads every byte an event hands over, and destroys the client at the chosen event.
  void Seen(std::initializer_list<const std::string*> Texts) {
    for (const std::string* t : Texts) {
      for (char c : *t) Touched += static_cast<unsigned char>(c);
    }
    if (++Events == DestroyAt) Client.reset();
  }

  void Hook() {
    using S = const std::string&;
    TICQClient& c = *Client;
    c.OnTextMessage = [this](TICQClient*, S A, S B) { Seen({&A, &B}); };
    c.OnUrlMessage = [this](TICQClient*, S A, S B, S C) { Seen({&A, &B, &C}); };
    c.OnContactsReceived = [this](TICQClient*, S A, std::vector<std::string> L) {
      for (const auto& l : L) Seen({&l});
      Seen({&A});
    };
    c.OnContactsRequested = [this](TICQClient*, S A, S B) { Seen({&A, &B}); };
    c.OnSmsMessage = [this](TICQClient*, S A, S B, S C, S D) { Seen({&A, &B, &C, &D}); };
    c.OnFileOffer = [this](TICQClient*, const TFTRequestRec& R) { Seen({&R.Description, &R.FileName}); };
    c.OnStoredTextMessage = [this](TICQClient*, S A, S B) { Seen({&A, &B}); };
    c.OnStoredUrlMessage = [this](TICQClient*, S A, S B, S C) { Seen({&A, &B, &C}); };
    c.OnMetaError = [this](TICQClient*) { Seen({}); };
    c.OnOwnInfoSaved = [this](TICQClient*, std::uint8_t, bool) { Seen({}); };
    c.OnPermissionsChanged = [this](TICQClient*) { Seen({}); };
    c.OnSmsReport = [this](TICQClient*, S A, S B, S C, bool) { Seen({&A, &B, &C}); };
    c.OnAccountDeleted = [this](TICQClient*) { Seen({}); };
    c.OnAccountDeleteFailed = [this](TICQClient*) { Seen({}); };
    c.OnMessageAck = [this](TICQClient*, S A, std::uint16_t, std::uint8_t, S B) { Seen({&A, &B}); };
    c.OnAutoReply = [this](TICQClient*, S A, std::uint16_t, std::uint8_t, S B) { Seen({&A, &B}); };
    c.OnContactStatus = [this](TICQClient*, S A, std::uint32_t) { Seen({&A}); };
    c.OnContactNetInfo = [this](TICQClient*, S A, std::uint16_t, S B, S C, std::uint8_t) { Seen({&A, &B, &C}); };
    c.OnAddedByContact = [this](TICQClient*, S A) { Seen({&A}); };
    c.OnAuthRequest = [this](TICQClient*, S A, S B) { Seen({&A, &B}); };
    c.OnAuthReply = [this](TICQClient*, S A, bool, S B) { Seen({&A, &B}); };
    c.OnStoredContacts = [this](TICQClient*, std::vector<TServerListItem> L) {
      for (const auto& i : L) Seen({&i.Nick, &i.GroupName});
      Seen({});
    };
    c.OnListChangeReply = [this](TICQClient*, std::uint16_t) { Seen({}); };
    c.OnError = [this](TICQClient*, std::uint8_t, S A) { Seen({&A}); };
    // ---- Directory
    c.OnInfoGeneral = [this](TICQClient*, S U, S A, S B, S C, S D, S E, S F, S G, S H, S I, S J, S K, S L, std::uint8_t,
                             bool) {
      Seen({&U, &A, &B, &C, &D, &E, &F, &G, &H, &I, &J, &K, &L});
    };
    c.OnInfoWork = [this](TICQClient*, S U, S A, S B, S C, S D, S E, S F, S G, S H, S I, S J, S K, S L) {
      Seen({&U, &A, &B, &C, &D, &E, &F, &G, &H, &I, &J, &K, &L});
    };
    c.OnInfoPersonal = [this](TICQClient*, S U, std::uint16_t, std::uint8_t, S A, std::uint16_t, std::uint8_t,
                              std::uint8_t, S B, S C, S D) {
      Seen({&U, &A, &B, &C, &D});
    };
    c.OnInfoAbout = [this](TICQClient*, S U, S A) { Seen({&U, &A}); };
    c.OnInfoEmails = [this](TICQClient*, S U, std::vector<std::string> L) {
      for (const auto& l : L) Seen({&l});
      Seen({&U});
    };
    c.OnInfoInterests = c.OnInfoEmails;
    c.OnInfoBackground = [this](TICQClient*, S U, std::vector<std::string> B, std::vector<std::string> A) {
      for (const auto& l : B) Seen({&l});
      for (const auto& l : A) Seen({&l});
      Seen({&U});
    };
    c.OnInfoShort = [this](TICQClient*, S U, S A, S B, S C, S D, bool, bool) { Seen({&U, &A, &B, &C, &D}); };
    c.OnSearchHit = [this](TICQClient*, S U, S A, S B, S C, S D, std::uint16_t, std::uint8_t, std::uint8_t, bool,
                           bool) { Seen({&U, &A, &B, &C, &D}); };
    c.OnSearchEmpty = [this](TICQClient*) { Seen({}); };
    c.InfoRequests = {"7=111", "8=222"};
    c.ShortInfoRequests = {"7=333"};
    // ---- End of directory
    c.OnPacketLog = [](TICQClient*, const std::uint8_t* Buffer, std::uint32_t Len, bool Incoming) {
      if (Incoming) return;
      const bool whole = Len >= 6 && Len <= 8192 && Buffer[0] == 0x2A && (Buffer[4] << 8 | Buffer[5]) == int(Len) - 6;
      if (!whole) std::abort();
    };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  // The client's timer needs the application object of the event loop it would run on.
  static int argc = 1;
  static char name[] = "client_commands_fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
  if (Size == 0) return 0;
  TSession session;
  session.Client->ConvertRTF = (Data[0] & 1) != 0;
  if (Data[0] & 2) session.Client->AutoReplyText = "Back soon \x80";
  session.DestroyAt = (Data[0] >> 2) & 3;
  session.Client->ApplySettings();
  session.Client->LoggedIn = true;
  session.Client->UIN = 123456;
  session.Hook();
  if (Data[0] & 16) {
    session.Client->RequestServerList();
    if (session.Client) session.Client->AddServerGroup("Amis");
  }

  std::size_t at = 1;
  while (session.Client && at + 3 <= Size) {
    const auto* command = Commands[Data[at] % CommandCount];
    const std::size_t length = std::min<std::size_t>(Data[at + 1] << 8 | Data[at + 2], Size - at - 3);
    at += 3;
    // The frame's data in an allocation of its exact size, so that a read past it is caught.
    const std::size_t frameSize = 10 + length;
    std::unique_ptr<std::uint8_t[]> frame(new std::uint8_t[frameSize]());
    frame[0] = static_cast<std::uint8_t>(command[0] >> 8);
    frame[1] = static_cast<std::uint8_t>(command[0]);
    frame[2] = static_cast<std::uint8_t>(command[1] >> 8);
    frame[3] = static_cast<std::uint8_t>(command[1]);
    if (length) std::memcpy(frame.get() + 10, Data + at, length);
    at += length;
    TFlapHeader header;
    header.Marker = 0x2A;
    header.Channel = 2;
    header.Length = static_cast<std::uint16_t>(frameSize);
    session.Client->HandleFlap(header, frame.get());
  }
  return 0;
}
