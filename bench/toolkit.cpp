// Speed of the packet toolkit: every request builder, and the frame readers, each beside
// a memcpy of the same bytes measured in the same run; ends with a table of ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "icqworks/ICQWorks.h"

// ---- Heap allocations, counted so that each benchmark can report its allocations per
// iteration (the builders must make none).

namespace {
// Per thread, so that counting costs no atomic operation; the benchmarks run on one.
thread_local std::uint64_t Allocations = 0;
}

void* operator new(std::size_t Size) {
  ++Allocations;
  if (void* p = std::malloc(Size == 0 ? 1 : Size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }

namespace {

using icq::TPacketBuffer;

struct Counters {
  std::uint16_t Seq = 0x1000;
  std::uint16_t MetaSeq = 0;
};

// Subject and baseline of one comparison, by benchmark name.
struct Pair {
  std::string Key;
  std::string Subject;
  std::string Baseline;
};
std::vector<Pair> Pairs;

void ReportAllocations(benchmark::State& State, std::uint64_t Before) {
  const auto made = Allocations - Before;
  State.counters["allocs/iter"] =
      benchmark::Counter(static_cast<double>(made) / static_cast<double>(std::max<benchmark::IterationCount>(State.iterations(), 1)));
}

// The baseline: Size bytes copied from Source into a packet record, the size unknown to
// the compiler so that the copy is a real memcpy call, as a variable-sized frame would be.
void RegisterMemcpy(const std::string& Name, std::vector<std::uint8_t> Source) {
  benchmark::RegisterBenchmark(Name.c_str(), [Source](benchmark::State& State) {
    TPacketBuffer buf;
    std::size_t size = Source.size();
    const std::uint8_t* from = Source.data();
    const auto before = Allocations;
    for (auto _ : State) {
      benchmark::DoNotOptimize(size);
      benchmark::DoNotOptimize(from);
      std::memcpy(buf.Data, from, size);
      buf.Len = static_cast<std::uint16_t>(size);
      benchmark::DoNotOptimize(buf.Data);
      benchmark::ClobberMemory();
    }
    ReportAllocations(State, before);
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Source.size()));
  });
}

// BM_Build_<Key> beside BM_Memcpy_<size>B_<Key>.
template <class Build>
void RegisterBuilder(const std::string& Key, Build BuildFrame) {
  TPacketBuffer probe;
  Counters counters;
  BuildFrame(probe, counters);
  const std::size_t size = probe.Len;
  const std::string subject = "BM_Build_" + Key;
  const std::string baseline = "BM_Memcpy_" + std::to_string(size) + "B_" + Key;

  benchmark::RegisterBenchmark(subject.c_str(), [BuildFrame, size](benchmark::State& State) {
    TPacketBuffer buf;
    Counters counters;
    const auto before = Allocations;
    for (auto _ : State) {
      BuildFrame(buf, counters);
      benchmark::DoNotOptimize(buf.Data);
      benchmark::ClobberMemory();
    }
    ReportAllocations(State, before);
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(size));
  });
  RegisterMemcpy(baseline, std::vector<std::uint8_t>(probe.Data, probe.Data + size));
  Pairs.push_back({Key, subject, baseline});
}

std::vector<std::string> AccountList(std::size_t Count) {
  std::vector<std::string> list;
  for (std::size_t i = 0; i < Count; ++i) list.push_back(std::to_string(100000000 + i * 7919));
  return list;
}

void RegisterBuilders() {
  using namespace icq;
  static const std::string cookie(256, '\xA5');
  static const std::vector<std::string> contacts = AccountList(100);
  static const std::uint8_t metaData[4] = {1, 2, 3, 4};

  RegisterBuilder("FlapHello", [](TPacketBuffer& B, Counters& C) { BuildFlapHello(B, C.Seq); });
  RegisterBuilder("RegistrationRequest",
                  [](TPacketBuffer& B, Counters& C) { BuildRegistrationRequest(B, "s3cr3tpw", C.Seq); });
  RegisterBuilder("LoginRequest",
                  [](TPacketBuffer& B, Counters& C) { BuildLoginRequest(B, 123456789, "s3cr3tpw", C.Seq); });
  RegisterBuilder("CookieRequest_256", [](TPacketBuffer& B, Counters& C) { BuildCookieRequest(B, cookie, C.Seq); });
  RegisterBuilder("CloseFrame", [](TPacketBuffer& B, Counters& C) { BuildCloseFrame(B, C.Seq); });

  RegisterBuilder("FamilyVersions", [](TPacketBuffer& B, Counters& C) { BuildFamilyVersions(B, C.Seq); });
  RegisterBuilder("RateInfoRequest", [](TPacketBuffer& B, Counters& C) { BuildRateInfoRequest(B, C.Seq); });
  RegisterBuilder("RateAck", [](TPacketBuffer& B, Counters& C) { BuildRateAck(B, C.Seq); });
  RegisterBuilder("SetMessagingParams", [](TPacketBuffer& B, Counters& C) { BuildSetMessagingParams(B, C.Seq); });
  RegisterBuilder("SelfInfoRequest", [](TPacketBuffer& B, Counters& C) { BuildSelfInfoRequest(B, C.Seq); });
  RegisterBuilder("LocationRightsRequest",
                  [](TPacketBuffer& B, Counters& C) { BuildLocationRightsRequest(B, C.Seq); });
  RegisterBuilder("ContactRightsRequest", [](TPacketBuffer& B, Counters& C) { BuildContactRightsRequest(B, C.Seq); });
  RegisterBuilder("MessagingParamsRequest",
                  [](TPacketBuffer& B, Counters& C) { BuildMessagingParamsRequest(B, C.Seq); });
  RegisterBuilder("PrivacyRightsRequest", [](TPacketBuffer& B, Counters& C) { BuildPrivacyRightsRequest(B, C.Seq); });
  RegisterBuilder("SetCapabilities", [](TPacketBuffer& B, Counters& C) { BuildSetCapabilities(B, C.Seq); });
  RegisterBuilder("ClientReady", [](TPacketBuffer& B, Counters& C) { BuildClientReady(B, C.Seq); });
  RegisterBuilder("AddContact", [](TPacketBuffer& B, Counters& C) { BuildAddContact(B, "123456789", C.Seq); });
  RegisterBuilder("VisibleList_100", [](TPacketBuffer& B, Counters& C) { BuildVisibleList(B, contacts, C.Seq); });
  RegisterBuilder("InvisibleList_100",
                  [](TPacketBuffer& B, Counters& C) { BuildInvisibleList(B, contacts, C.Seq); });
  // The floor of any list writer: each entry's length byte and nine digits copied from
  // its own string with the size known in advance (every entry here has nine), without a
  // frame or a check. The texts lie in 100 separate strings, so every entry costs the
  // load of its string's place and two stores, where the memcpy beside it moves the same
  // bytes from one block.
  RegisterBuilder("UinList_100_floor", [](TPacketBuffer& B, Counters&) {
    std::uint8_t* at = B.Data;
    for (const std::string& uin : contacts) {
      at[0] = 9;
      std::memcpy(at + 1, uin.data(), 9);
      at += 10;
    }
    B.Len = static_cast<std::uint16_t>(at - B.Data);
  });
  RegisterBuilder("SetStatus", [](TPacketBuffer& B, Counters& C) {
    BuildSetStatus(B, 0x10000000, 0x0201A8C0, 40000, 0x12345678, 0, C.Seq);
  });
  RegisterBuilder("MetaRequest", [](TPacketBuffer& B, Counters& C) {
    BuildMetaRequest(B, 123456789, MetaOfflineMessages, metaData, sizeof metaData, C.Seq, C.MetaSeq);
  });
  RegisterBuilder("DeleteOfflineMessages",
                  [](TPacketBuffer& B, Counters& C) { BuildDeleteOfflineMessages(B, 123456789, C.Seq, C.MetaSeq); });
  RegisterBuilder("AuthReply", [](TPacketBuffer& B, Counters& C) {
    BuildAuthReply(B, 123456789, 0, "not now, thank you", C.Seq);
  });
  RegisterBuilder("ServerListRequest", [](TPacketBuffer& B, Counters& C) { BuildServerListRequest(B, C.Seq); });
  RegisterBuilder("ServerListCheck",
                  [](TPacketBuffer& B, Counters& C) { BuildServerListCheck(B, 0x12345678, 42, C.Seq); });
  RegisterBuilder("RemoveContact", [](TPacketBuffer& B, Counters& C) { BuildRemoveContact(B, "123456789", C.Seq); });
  RegisterBuilder("EmptyChannel1Frame", [](TPacketBuffer& B, Counters& C) { BuildEmptyChannel1Frame(B, C.Seq); });

  RegisterBuilder("DirectInit", [](TPacketBuffer& B, Counters&) {
    BuildDirectInit(B, 0x12345678, 123456789, false, 0x0201A8C0, 0x057100CB, 40000, 987654321);
  });
  RegisterBuilder("DirectAck", [](TPacketBuffer& B, Counters&) { BuildDirectAck(B); });
  RegisterBuilder("DirectComplete", [](TPacketBuffer& B, Counters&) { BuildDirectComplete(B, true); });
  RegisterBuilder("FileSetupReply", [](TPacketBuffer& B, Counters&) { BuildFileSetupReply(B, 100, "123456789"); });
}

// A frame's data of 100 TLVs with values of 0 to 23 bytes, loaded with PktLoad and read
// back TLV by TLV, beside a memcpy of the frame. Three ways of reading:
//  - Views: each TLV's type, size and place go into a running sum, as a handler keeps what
//    it reads in registers; the sum is published once per frame.
//  - ViewsForced: each view and type are published on their own, which makes the compiler
//    store and reload the read position around every TLV (the cost of the publishing
//    itself, shown beside the first).
//  - Copies: each value copied into a std::string (PktGetTLVStr).
//  - Chain: no reader at all, only the walk from each TLV to the next through the length
//    read from it, without a check. A TLV's place depends on the length before it, so
//    every reader of a frame is such a chain of dependent loads: this is its floor.
enum class TlvReading { Views, ViewsForced, Copies, Chain };

template <TlvReading Way>
void RegisterTlvRead(const std::string& Key) {
  TPacketBuffer frame;
  icq::PktReset(frame);
  for (int i = 0; i < 100; ++i) {
    const std::string value(static_cast<std::size_t>(i % 24), static_cast<char>('a' + i % 26));
    icq::PktPutTLVStr(frame, static_cast<std::uint16_t>(i + 1), value);
  }
  std::vector<std::uint8_t> bytes(frame.Data, frame.Data + frame.Len);
  const std::string subject = "BM_Read_" + Key;
  const std::string baseline = "BM_Memcpy_" + std::to_string(bytes.size()) + "B_" + Key;

  benchmark::RegisterBenchmark(subject.c_str(), [bytes](benchmark::State& State) {
    TPacketBuffer buf;
    const auto before = Allocations;
    for (auto _ : State) {
      icq::PktLoad(buf, bytes.data(), bytes.size());
      std::uintptr_t sum = 0;
      for (int i = 0; i < 100; ++i) {
        std::uint16_t type;
        if constexpr (Way == TlvReading::Copies) {
          std::string value = icq::PktGetTLVStr(buf, type);
          benchmark::DoNotOptimize(value.data());
          benchmark::DoNotOptimize(type);
        } else if constexpr (Way == TlvReading::ViewsForced) {
          std::string_view value = icq::PktViewTLV(buf, type);
          benchmark::DoNotOptimize(value);
          benchmark::DoNotOptimize(type);
        } else if constexpr (Way == TlvReading::Chain) {
          const std::uint8_t* at = buf.Data + buf.Len;
          type = static_cast<std::uint16_t>(at[0] << 8 | at[1]);
          const std::size_t length = static_cast<std::size_t>(at[2] << 8 | at[3]);
          sum += type + length + reinterpret_cast<std::uintptr_t>(at + 4);
          buf.Len = static_cast<std::uint16_t>(buf.Len + 4 + length);
        } else {
          const std::string_view value = icq::PktViewTLV(buf, type);
          sum += type + value.size() + reinterpret_cast<std::uintptr_t>(value.data());
        }
      }
      benchmark::DoNotOptimize(sum);
      benchmark::ClobberMemory();
    }
    ReportAllocations(State, before);
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(bytes.size()));
  });
  RegisterMemcpy(baseline, bytes);
  Pairs.push_back({Key, subject, baseline});
}

// PktGetStr of Count bytes from a loaded frame; beside a memcpy of Count bytes.
void RegisterGetStr(std::uint16_t Count) {
  std::vector<std::uint8_t> bytes(Count, 0x5A);
  const std::string key = "GetStr_" + std::to_string(Count);
  const std::string subject = "BM_" + key;
  const std::string baseline = "BM_Memcpy_" + std::to_string(Count) + "B_" + key;

  benchmark::RegisterBenchmark(subject.c_str(), [bytes, Count](benchmark::State& State) {
    TPacketBuffer buf;
    icq::PktLoad(buf, bytes.data(), bytes.size());
    const auto before = Allocations;
    for (auto _ : State) {
      buf.Len = 0;
      std::string value = icq::PktGetStr(buf, Count);
      benchmark::DoNotOptimize(value.data());
      benchmark::ClobberMemory();
    }
    ReportAllocations(State, before);
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Count));
  });
  RegisterMemcpy(baseline, bytes);
  Pairs.push_back({key, subject, baseline});
}

// The console output, then a table of subject time over baseline time (medians when the
// benchmarks are repeated).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(OutputOptions Options) : ConsoleReporter(Options) {}

  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& run : Runs) {
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (single || median) Times[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-24s %12s %12s %8s\n", "subject", "time (ns)", "memcpy (ns)", "ratio");
    for (const Pair& pair : Pairs) {
      const auto subject = Times.find(pair.Subject);
      const auto baseline = Times.find(pair.Baseline);
      if (subject == Times.end() || baseline == Times.end()) continue;
      std::printf("%-24s %12.1f %12.1f %8.1f\n", pair.Key.c_str(), subject->second, baseline->second,
                  subject->second / baseline->second);
    }
  }

 private:
  std::map<std::string, double> Times;
};

}  // namespace

int main(int argc, char** argv) {
  RegisterBuilders();
  RegisterTlvRead<TlvReading::Views>("100TLVs");
  RegisterTlvRead<TlvReading::ViewsForced>("100TLVs_forced");
  RegisterTlvRead<TlvReading::Copies>("100TLVs_copied");
  RegisterTlvRead<TlvReading::Chain>("100TLVs_chain");
  RegisterGetStr(1);
  RegisterGetStr(16);
  RegisterGetStr(4000);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
