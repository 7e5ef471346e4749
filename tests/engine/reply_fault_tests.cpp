// The guarantee, fault by fault, in virtual time against the simulated radio:
// a reply delivered twice, a reply later than its packet's time-out, and a
// stray reply of another kind, each hitting one kind of packet, alone or right
// before a line the radio refuses, in update and verify runs. No run reports
// success unless the radio's flash equals the file (update) or every line's
// echo matched (verify); every run ends; a fault that the protocol can
// recover from is recovered.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/flash_engine.h"
#include "logs/logs.h"
#include "ruf_builder.h"
#include "temp_dir.h"
#include "test_host.h"
#include "virtual_radio.h"

namespace flash::testing {
namespace {

enum class Fault { Twice, Late, OtherKind };
enum class Hit { VersionQuery, Acknowledge, Erase, Segment, Record, Go };

struct FaultRow {
  Fault fault;
  Hit hit;
  bool beforeRefused;  // the line right after the hit packet is one the radio refuses
  bool verify;
  bool sameChecksum;   // the record after the hit record has the hit record's checksum
  bool slowRadio = false;  // every reply takes 2.5 s: a second answer comes long after the first

  std::string Name() const {
    static const char* const kFaults[] = {"Twice", "Late", "OtherKind"};
    static const char* const kHits[] = {"VersionQuery", "Acknowledge", "Erase", "Segment", "Record", "Go"};
    return std::string(verify ? "Verify" : "Update") + kFaults[static_cast<int>(fault)] + "On" +
           kHits[static_cast<int>(hit)] + (sameChecksum ? "SameChecksumNext" : "") +
           (slowRadio ? "FromASlowRadio" : "") + (beforeRefused ? "BeforeARefusedLine" : "Alone");
  }
};

std::vector<FaultRow> AllRows() {
  std::vector<FaultRow> rows;
  for (const bool verify : {false, true}) {
    for (const Fault fault : {Fault::Twice, Fault::Late, Fault::OtherKind}) {
      for (const Hit hit : {Hit::VersionQuery, Hit::Acknowledge, Hit::Erase, Hit::Segment, Hit::Record, Hit::Go}) {
        if (verify && (hit == Hit::Erase || hit == Hit::Go)) continue;  // a verify run sends neither
        for (const bool beforeRefused : {false, true}) {
          rows.push_back({fault, hit, beforeRefused, verify, false});
          if (hit == Hit::Record) rows.push_back({fault, hit, beforeRefused, verify, true});
          if (hit == Hit::Record && fault == Fault::Late) rows.push_back({fault, hit, beforeRefused, verify, true, true});
        }
      }
    }
  }
  return rows;
}

constexpr std::size_t kFlashSize = 0x1000;

// A 16-byte record whose last data byte is chosen so that its checksum is the one wanted.
std::string RecordWithChecksum(std::uint16_t address, std::vector<std::uint8_t> data, std::uint8_t checksum) {
  unsigned sum = 16U + (address >> 8U) + (address & 0xFFU);
  for (std::size_t i = 0; i + 1 < data.size(); ++i) sum += data[i];
  data.back() = static_cast<std::uint8_t>(0x100U - ((sum + checksum) & 0xFFU));
  return IntelRecord(0x00, address, data);
}

std::uint8_t ChecksumOf(const std::string& record) {
  return static_cast<std::uint8_t>(std::stoi(record.substr(record.size() - 4, 2), nullptr, 16));
}

class ReplyFaultTable : public ::testing::TestWithParam<FaultRow> {
 protected:
  ReplyFaultTable() {
    host.onTimer = [this](int id) { engine.OnTimer(id); };
    radio.Attach(engine);
  }

  // The radio numbers packets from 1: the query, the acknowledge, then the
  // lines that send (a verify run sends no erase and no G command).
  static std::uint64_t HitPacket(const FaultRow& row) {
    switch (row.hit) {
      case Hit::VersionQuery: return 1;
      case Hit::Acknowledge: return 2;
      case Hit::Erase: return 3;
      case Hit::Segment: return row.verify ? 3 : 4;
      case Hit::Record: return row.verify ? 4 : 5;
      case Hit::Go: return 7;
    }
    return 0;
  }
  static const char* HitKindName(const FaultRow& row) {
    static const char* const kNames[] = {"query", "ack", "erase", "segment", "program", "go"};
    return row.hit == Hit::Record && row.verify ? "verify" : kNames[static_cast<int>(row.hit)];
  }

  static radio_sim::RadioConfig Config(const FaultRow& row) {
    radio_sim::RadioConfig config;
    config.flashSize = kFlashSize;
    config.modelCode = 730;
    if (row.slowRadio) config.faults.delay = std::chrono::milliseconds(2500);
    const std::uint64_t hitPacket = HitPacket(row);
    switch (row.fault) {
      case Fault::Twice: config.faults.twice.insert(hitPacket); break;
      case Fault::OtherKind: config.faults.otherKind.insert(hitPacket); break;
      case Fault::Late: {
        // Later than the packet's own reply time-out.
        const int timeout = row.hit == Hit::Erase ? kCheckedEraseTimeoutMs
                            : row.hit == Hit::Go  ? kCheckedGoTimeoutMs
                                                  : kCheckedReplyTimeoutMs;
        config.faults.late[hitPacket] = std::chrono::milliseconds(timeout + 1000);
        break;
      }
    }
    return config;
  }

  // The file: an erase, a segment, two records, a G command, the end record;
  // a line the radio refuses right after the hit packet's line.
  std::string File(const FaultRow& row) const {
    const std::string erase = "#E000000\r\n";
    const std::string segment = SegmentRecord(0);
    const std::string go = "#G00000000\r\n";
    const std::string refused =
        row.sameChecksum ? RecordWithChecksum(RefusedAddress(row), Bytes(16, 0x30), ChecksumOf(first))
                         : IntelRecord(0x00, RefusedAddress(row), Bytes(16, 0x30));
    const std::string next = row.sameChecksum && !row.beforeRefused
                                 ? RecordWithChecksum(0x0010, Bytes(16, 0x20), ChecksumOf(first))
                                 : IntelRecord(0x00, 0x0010, Bytes(16, 0x20));
    const auto after = [&](Hit hit) { return row.beforeRefused && row.hit == hit ? refused : std::string(); };
    const bool refusedFirst = row.beforeRefused && (row.hit == Hit::VersionQuery || row.hit == Hit::Acknowledge);
    return (refusedFirst ? refused : std::string()) + erase + after(Hit::Erase) + segment + after(Hit::Segment) +
           first + after(Hit::Record) + next + go + after(Hit::Go) + IntelRecord(0x01, 0, {});
  }

  // Outside the flash for an update; inside it but differing from it for a verify.
  static std::uint16_t RefusedAddress(const FaultRow& row) { return row.verify ? 0x0800 : 0x1000; }

  std::vector<std::uint8_t> ExpectedFlash(const FaultRow& row) const {
    std::vector<std::uint8_t> image(kFlashSize, 0xFF);
    const auto first16 = Bytes(16, 0x10);
    std::copy(first16.begin(), first16.end(), image.begin());
    const std::string next = File(row);
    // The second record's bytes, as the file holds them.
    const std::size_t at = next.find(":10001000");
    for (std::size_t i = 0; i < 16; ++i) {
      image[0x10 + i] = static_cast<std::uint8_t>(std::stoi(next.substr(at + 9 + 2 * i, 2), nullptr, 16));
    }
    return image;
  }

  const std::string first = IntelRecord(0x00, 0x0000, Bytes(16, 0x10));
  TempDir dir;
  TestHost host;
  Logs logs{host, host, dir.File("comms.txt")};
  VirtualRadio radio{host, Config(GetParam())};
  FlashEngine engine{host, host, logs, radio};
};

TEST_P(ReplyFaultTable, NoFalseSuccessNoHangAndRecoveryWherePossible) {
  const FaultRow& row = GetParam();
  const std::vector<std::uint8_t> expected = ExpectedFlash(row);
  if (row.verify) {
    ASSERT_TRUE(radio.Radio().Flash().Write(0, expected));
  }
  host.fileToChoose = dir.Write("730_faults.ruf", File(row));
  engine.OnCommand(row.verify ? ID_VERIFY_PROGRAM : ID_UPDATE_RADIO);
  for (int step = 0; step < 6000 && engine.RunActive(); ++step) host.Advance(100);

  ASSERT_FALSE(engine.RunActive()) << "the run still waits after ten minutes";
  const auto& entries = radio.Radio().GetTranscript().Entries();
  ASSERT_GE(entries.size(), HitPacket(row));
  ASSERT_EQ(entries[HitPacket(row) - 1].kind, HitKindName(row)) << "the fault hit another packet";
  ASSERT_EQ(host.dialogs.size(), 1u) << "exactly one result";
  const int dialog = host.dialogs.front();
  const bool success = dialog == IDD_UPDATE_SUCCESS || dialog == IDD_VERIFY_SUCCESS;
  const bool flashIsTheFile = radio.Radio().Flash().Matches(0, expected);
  if (success && !row.verify) {
    EXPECT_TRUE(flashIsTheFile) << "success reported, but the flash differs";
  }
  if (row.beforeRefused) {
    EXPECT_EQ(dialog, row.verify ? IDD_VERIFY_FAILED : IDD_UPDATE_FAILED);
  } else {
    EXPECT_EQ(dialog, row.verify ? IDD_VERIFY_SUCCESS : IDD_UPDATE_SUCCESS) << "a fault the protocol recovers from";
    EXPECT_TRUE(flashIsTheFile);
    EXPECT_FALSE(engine.Ledger().OutOfStep());
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFault, ReplyFaultTable, ::testing::ValuesIn(AllRows()),
                         [](const auto& param) { return param.param.Name(); });

}  // namespace
}  // namespace flash::testing
