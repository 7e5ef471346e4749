// The guarantee, fault by fault, in virtual time against the simulated radio:
// copies of an answer at any delay, answers later than their time-out, stray
// answers of another kind, lost answers and pairs of them, each hitting one
// kind of packet, alone or right before a line the radio refuses (update) or
// that differs from its flash (verify). Neighbouring records share their
// checksum, so a stray echo looks exactly like the one awaited. No run claims
// success unless the radio's flash is the file (update) or nothing differs
// (verify); every run ends; every run without a refused line succeeds,
// possibly after a verify pass, unless its file starts the radio's firmware
// (a '#G' line), which cannot be verified afterwards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/flash_engine.h"
#include "logs/logs.h"
#include "temp_dir.h"
#include "test_host.h"
#include "virtual_radio.h"

namespace flash::testing {
namespace {

enum class Fault { Copy, Late, Stray, Lost, CopyThenNextLost, LostThenNextCopied, LateAndCopied };
enum class Hit { VersionQuery, Acknowledge, Erase, Segment, FirstRecord, LastRecord, Go };

struct FaultRow {
  Fault fault;
  int copyAfterMs;  // Copy and the pairs with a copy
  Hit hit;
  bool refusedNext;  // the line right after the hit packet's line is refused (update) or differs (verify)
  bool verify;
  VerifyAfterUpdate policy = VerifyAfterUpdate::WhenNotConfirmed;
  bool slowRadio = false;  // every answer takes 2 s, so a copy lands while the next packet is outstanding

  std::string Name() const {
    static const char* const kFaults[] = {"Copy",   "Late",       "Stray",          "Lost",
                                          "CopyThenNextLost", "LostThenNextCopied", "LateAndCopied"};
    static const char* const kHits[] = {"VersionQuery", "Acknowledge", "Erase", "Segment",
                                        "FirstRecord",  "LastRecord",  "Go"};
    std::string name = std::string(verify ? "Verify" : "Update") + kFaults[static_cast<int>(fault)];
    if (fault == Fault::Copy || fault == Fault::CopyThenNextLost || fault == Fault::LostThenNextCopied ||
        fault == Fault::LateAndCopied) {
      name += std::to_string(copyAfterMs) + "ms";
    }
    name += std::string("On") + kHits[static_cast<int>(hit)] + (refusedNext ? "BeforeARefusedLine" : "Alone");
    if (policy == VerifyAfterUpdate::Always) name += "VerifiedAfter";
    if (slowRadio) name += "FromASlowRadio";
    return name;
  }
};

// Delays of a copy: at once, within a round trip, past the quiet window,
// seconds later, past a time-out, much later, and after the run has ended.
constexpr int kCopyDelaysMs[] = {1, 100, 250, 1500, 6000, 20000, 1000000};

std::vector<FaultRow> AllRows() {
  std::vector<FaultRow> rows;
  for (const bool verify : {false, true}) {
    for (const Hit hit : {Hit::VersionQuery, Hit::Acknowledge, Hit::Erase, Hit::Segment, Hit::FirstRecord,
                          Hit::LastRecord, Hit::Go}) {
      if (verify && (hit == Hit::Erase || hit == Hit::Go)) continue;  // a verify run sends neither
      for (const bool refused : {false, true}) {
        for (const int delay : kCopyDelaysMs) {
          rows.push_back({Fault::Copy, delay, hit, refused, verify});
          if (hit == Hit::FirstRecord || hit == Hit::LastRecord) {
            rows.push_back({Fault::Copy, delay, hit, refused, verify, VerifyAfterUpdate::WhenNotConfirmed, true});
          }
        }
        for (const Fault fault : {Fault::Late, Fault::Stray, Fault::Lost}) rows.push_back({fault, 0, hit, refused, verify});
        // A copy that takes the place of the next packet's lost answer leaves
        // books as exact as a clean run's: only a verify pass after the update
        // can tell, so these rows ask for one (a verify run has no pass after
        // it to ask). Unless the next packet is in the same pass, the copy
        // lands in the verify pass instead.
        if (!verify && (refused || hit != Hit::LastRecord)) {
          rows.push_back({Fault::CopyThenNextLost, 1500, hit, refused, verify, VerifyAfterUpdate::Always});
        }
        rows.push_back({Fault::LostThenNextCopied, 1, hit, refused, verify});
        rows.push_back({Fault::LateAndCopied, 250, hit, refused, verify});
      }
    }
  }
  return rows;
}

constexpr std::size_t kFlashSize = 0x1000;

// The file's lines, written out. The two records and the refused one share the
// checksum F0, so each one's echo is the others' too.
constexpr const char* kErase = "#E000000\r\n";
constexpr const char* kSegment = ":020000020000FC\r\n";
constexpr const char* kFirstRecord = ":1000000010101010101010101010101010101010F0\r\n";  // 0x10 x 16 at 0x0000
constexpr const char* kLastRecord = ":100010000F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0FF0\r\n";   // 0x0F x 16 at 0x0010
constexpr const char* kGo = "#G00000000\r\n";
constexpr const char* kEnd = ":00000001FF\r\n";
// Update: outside the radio's flash. Verify: inside it, but not what it holds.
constexpr const char* kRefusedByUpdate = ":101000000F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0FF0\r\n";
constexpr const char* kDiffersInVerify = ":100800000F0F0F0F0F0F0F0F0F0F0F0F0F0F0F17F0\r\n";

// What the file means in the radio's flash: 0x10 at 0x0000..0x000F, 0x0F at 0x0010..0x001F.
std::vector<std::uint8_t> FileImage() {
  std::vector<std::uint8_t> image(kFlashSize, 0xFF);
  for (std::size_t i = 0; i < 16; ++i) {
    image[i] = 0x10;
    image[0x10 + i] = 0x0F;
  }
  return image;
}

class ReplyFaultTable : public ::testing::TestWithParam<FaultRow> {
 protected:
  ReplyFaultTable() {
    host.onTimer = [this](int id) { engine.OnTimer(id); };
    radio.Attach(engine);
    engine.Run().VerifyAfter = GetParam().policy;
  }

  // The radio numbers packets from 1: the query, the acknowledge, then the
  // lines that send (a verify run sends no erase and no G command).
  static std::uint64_t HitPacket(const FaultRow& row) {
    const std::uint64_t noErase = row.verify ? 1 : 0;
    switch (row.hit) {
      case Hit::VersionQuery: return 1;
      case Hit::Acknowledge: return 2;
      case Hit::Erase: return 3;
      case Hit::Segment: return 4 - noErase;
      case Hit::FirstRecord: return 5 - noErase;
      case Hit::LastRecord: return 6 - noErase;
      case Hit::Go: return 7;
    }
    return 0;
  }
  static const char* HitKindName(const FaultRow& row) {
    switch (row.hit) {
      case Hit::VersionQuery: return "query";
      case Hit::Acknowledge: return "ack";
      case Hit::Erase: return "erase";
      case Hit::Segment: return "segment";
      case Hit::FirstRecord:
      case Hit::LastRecord: return row.verify ? "verify" : "program";
      case Hit::Go: return "go";
    }
    return "";
  }

  static radio_sim::RadioConfig Config(const FaultRow& row) {
    radio_sim::RadioConfig config;
    config.flashSize = kFlashSize;
    config.modelCode = 730;
    if (row.slowRadio) config.faults.delay = std::chrono::milliseconds(2000);
    const std::uint64_t hit = HitPacket(row);
    const auto copy = [&](std::uint64_t packet) {
      config.faults.copy[packet] = std::chrono::milliseconds(row.copyAfterMs);
    };
    const auto late = [&](std::uint64_t packet) {
      // Later than the packet's own reply time-out.
      const int timeout = row.hit == Hit::Erase ? kCheckedEraseTimeoutMs
                          : row.hit == Hit::Go  ? kCheckedGoTimeoutMs
                                                : kCheckedReplyTimeoutMs;
      config.faults.late[packet] = std::chrono::milliseconds(timeout + 1000);
    };
    switch (row.fault) {
      case Fault::Copy: copy(hit); break;
      case Fault::Late: late(hit); break;
      case Fault::Stray: config.faults.otherKind.insert(hit); break;
      case Fault::Lost: config.faults.drop.insert(hit); break;
      case Fault::CopyThenNextLost:
        copy(hit);
        config.faults.drop.insert(hit + 1);
        break;
      case Fault::LostThenNextCopied:
        config.faults.drop.insert(hit);
        copy(hit + 2);  // the hit packet is sent twice: its repeat is hit + 1
        break;
      case Fault::LateAndCopied:
        late(hit);
        copy(hit);
        break;
    }
    return config;
  }

  static std::string File(const FaultRow& row) {
    const std::string refused = row.verify ? kDiffersInVerify : kRefusedByUpdate;
    const auto after = [&](Hit hit) { return row.refusedNext && row.hit == hit ? refused : std::string(); };
    // Before the first line, the line after the query or the acknowledge is the first of the file.
    const bool refusedFirst = row.refusedNext && (row.hit == Hit::VersionQuery || row.hit == Hit::Acknowledge);
    return (refusedFirst ? refused : std::string()) + kErase + after(Hit::Erase) + kSegment + after(Hit::Segment) +
           kFirstRecord + after(Hit::FirstRecord) + kLastRecord + after(Hit::LastRecord) +
           (row.hit == Hit::Go ? std::string(kGo) + after(Hit::Go) : std::string()) + kEnd;
  }

  TempDir dir;
  TestHost host;
  Logs logs{host, host, dir.File("comms.txt")};
  VirtualRadio radio{host, Config(GetParam())};
  FlashEngine engine{host, host, logs, radio};
};

TEST_P(ReplyFaultTable, NoFalseSuccessNoHangAndSuccessWhereNothingIsRefused) {
  const FaultRow& row = GetParam();
  if (row.verify) {
    ASSERT_TRUE(radio.Radio().Flash().Write(0, FileImage()));
  }
  host.fileToChoose = dir.Write("730_faults.ruf", File(row));
  engine.OnCommand(row.verify ? ID_VERIFY_PROGRAM : ID_UPDATE_RADIO);
  for (int step = 0; step < 12000 && engine.RunActive(); ++step) host.Advance(100);

  ASSERT_FALSE(engine.RunActive()) << "the run still waits after twenty minutes";
  const auto& entries = radio.Radio().GetTranscript().Entries();
  ASSERT_GE(entries.size(), HitPacket(row));
  ASSERT_EQ(entries[HitPacket(row) - 1].kind, HitKindName(row)) << "the fault hit another packet";
  ASSERT_EQ(host.dialogs.size(), 1u) << "exactly one result";
  const int dialog = host.dialogs.front();
  const bool success = dialog == IDD_UPDATE_SUCCESS || dialog == IDD_VERIFY_SUCCESS;
  const int failure = row.verify ? IDD_VERIFY_FAILED : IDD_UPDATE_FAILED;
  if (row.refusedNext) {
    EXPECT_EQ(dialog, failure) << "a refused or differing line, and no failure";
    return;
  }
  if (!row.verify) {
    EXPECT_TRUE(radio.Radio().Flash().Matches(0, FileImage())) << "the flash is not the file";
  }
  if (row.hit == Hit::Go && !success) {
    // The radio has started its new firmware: an extra answer cannot be verified away.
    EXPECT_EQ(dialog, failure);
    EXPECT_NE(logs.LogText().find("is not verified afterwards"), std::string::npos);
    return;
  }
  EXPECT_TRUE(success) << "a fault the protocol recovers from ended in dialog " << dialog;
}

INSTANTIATE_TEST_SUITE_P(EveryFault, ReplyFaultTable, ::testing::ValuesIn(AllRows()),
                         [](const auto& param) { return param.param.Name(); });

}  // namespace
}  // namespace flash::testing
