// End-to-end: files that used to end in a false success, against the real
// command-line program and the simulated radio over a pseudo-terminal. Each
// reaches the radio as written or is refused with nothing sent, `check`
// agreeing with update and verify; the radio's flash is the judge.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "ruf_builder.h"
#include "temp_dir.h"

namespace flash::testing {
namespace {

const std::string kCli = FLASH_CLI_PATH;
const std::string kSim = RADIO_SIM_PATH;
const std::string kFixtures = FIXTURES_DIR;

constexpr int kSuccess = 0;
constexpr int kFileUnusable = 4;
constexpr std::size_t kFlashSize = 1024 * 1024;  // the simulator's default

struct CliResult {
  int exitCode;
  std::string out;
  std::string err;
};

class FileRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    radio_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kSim, "--link", Port(), "--dump-bin", dir_.File("flash.bin"), "--transcript",
                                 dir_.File("transcript.txt")},
        dir_.Path().string(), dir_.File("sim.out"), dir_.File("sim.err"));
    ASSERT_TRUE(radio_->Started());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(Port()) && radio_->Running() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(std::filesystem::exists(Port())) << ReadFileBytes(dir_.File("sim.err"));
  }

  std::string Port() const { return dir_.File("radio"); }

  CliResult Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{kCli};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const std::string out = dir_.File("cli" + std::to_string(++runs_) + ".out");
    const std::string err = dir_.File("cli" + std::to_string(runs_) + ".err");
    ChildProcess cli(command, dir_.Path().string(), out, err);
    const int code = cli.Wait(std::chrono::milliseconds(120000));
    return {code, ReadFileBytes(out), ReadFileBytes(err)};
  }
  CliResult Check(const std::string& file) { return Run({"check", file}); }
  CliResult Update(const std::string& file) { return Run({"update", file, "--check-errors", "--port", Port()}); }
  CliResult Verify(const std::string& file) { return Run({"verify", file, "--check-errors", "--port", Port()}); }

  // Ends the radio, which writes its flash and the packets it received.
  void StopRadio() {
    ASSERT_EQ(radio_->Stop(), 0) << ReadFileBytes(dir_.File("sim.err"));
    flash_ = ReadFileBytes(dir_.File("flash.bin"));
    transcript_ = ReadFileBytes(dir_.File("transcript.txt"));
  }
  bool FlashBlank() const { return flash_ == std::string(kFlashSize, '\xFF'); }

  TempDir dir_;
  std::unique_ptr<ChildProcess> radio_;
  int runs_ = 0;
  std::string flash_;
  std::string transcript_;
};

// A byte-order mark before an extended segment address record: the run used
// to skip that line, and every record landed 0x10000 lower.
TEST_F(FileRefusal, AByteOrderMarkAtTheStartNoLongerMovesTheData) {
  const std::string file =
      dir_.Write("730_bom.ruf", "\xEF\xBB\xBF" + SegmentRecord(0x1000) + IntelRecord(0x00, 0x0000, Bytes(16, 0x30)) +
                                    IntelRecord(0x00, 0x0010, Bytes(16, 0x40)) + IntelRecord(0x01, 0, {}));
  const CliResult check = Check(file);
  EXPECT_EQ(check.exitCode, kSuccess) << check.out << check.err;
  EXPECT_NE(check.out.find("Note: the file begins with a byte-order mark"), std::string::npos) << check.out;
  const CliResult update = Update(file);
  EXPECT_EQ(update.exitCode, kSuccess) << update.out << update.err;
  EXPECT_NE(update.out.find("The file begins with a byte-order mark (EF BB BF)"), std::string::npos) << update.out;
  const CliResult verify = Verify(file);
  EXPECT_EQ(verify.exitCode, kSuccess) << verify.out << verify.err;
  StopRadio();

  ASSERT_EQ(flash_.size(), kFlashSize);
  std::string expected(kFlashSize, '\xFF');
  for (std::size_t i = 0; i < 16; ++i) {
    expected[0x10000 + i] = static_cast<char>(0x30 + i);
    expected[0x10010 + i] = static_cast<char>(0x40 + i);
  }
  EXPECT_TRUE(flash_ == expected) << "the records are not at 0x10000";
}

// An S2 record among S3 records: it used to end the data (the S3 records after
// it never went) and to be read with a four-byte address.
TEST_F(FileRefusal, AnS2RecordRefusesTheFileAndNothingIsSent) {
  const std::string file = dir_.Write("730_s2.ruf", SRecord(0, 0, 2, {'h'}) + SRecord(3, 0x8000, 4, Bytes(16)) +
                                                        SRecord(2, 0x8010, 3, Bytes(16)) +
                                                        SRecord(3, 0x8020, 4, Bytes(16)) + SRecord(7, 0x8000, 4, {}));
  const CliResult check = Check(file);
  EXPECT_EQ(check.exitCode, kFileUnusable) << check.out;
  EXPECT_NE(check.out.find("  line 3 is an S2 record (a three-byte address)"), std::string::npos) << check.out;
  const CliResult update = Update(file);
  EXPECT_EQ(update.exitCode, kFileUnusable) << update.out << update.err;
  EXPECT_NE(update.err.find("The update was not started: line 3 of the file is an S2 record"), std::string::npos)
      << update.err;
  // A verify names the first S-record (it cannot compare any), and counts the S2 record too.
  const CliResult verify = Verify(file);
  EXPECT_EQ(verify.exitCode, kFileUnusable) << verify.out << verify.err;
  EXPECT_NE(verify.err.find("The verify was not started: line 2 of the file is an S-record"), std::string::npos)
      << verify.err;
  EXPECT_NE(verify.err.find("2 problems were found"), std::string::npos) << verify.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.File("comms.txt")));
  StopRadio();
  EXPECT_TRUE(FlashBlank());
  EXPECT_NE(transcript_.find("summary: packets 0,"), std::string::npos) << transcript_;
}

// A verify of S-records used to report "matches" against a blank radio: the
// 'S' packet is the same in both modes, so the radio wrote what it was to
// compare. An update of the same records as srec_cat writes them by default
// (an S5 count record, no S7-S9) used to be refused as cut short.
TEST_F(FileRefusal, AVerifyOfSRecordsIsRefusedAndAnUpdateTakesTheCountRecord) {
  const std::string withCount = kFixtures + "/730_srec_count.ruf";
  const CliResult check = Check(withCount);
  EXPECT_EQ(check.exitCode, kSuccess) << check.out << check.err;
  EXPECT_NE(check.out.find("The file is sound.\nA verify would refuse it: line 6 is an S-record"), std::string::npos)
      << check.out;

  const CliResult verify = Verify(withCount);
  EXPECT_EQ(verify.exitCode, kFileUnusable) << verify.out << verify.err;
  EXPECT_NE(verify.err.find("the radio would write the S-records instead of comparing them"), std::string::npos)
      << verify.err;
  EXPECT_EQ(verify.out.find("Verified"), std::string::npos) << verify.out;
  StopRadio();
  EXPECT_TRUE(FlashBlank());  // the verify wrote nothing
  EXPECT_NE(transcript_.find("summary: packets 0,"), std::string::npos) << transcript_;

  SetUp();  // a fresh radio
  const CliResult update = Update(withCount);
  EXPECT_EQ(update.exitCode, kSuccess) << update.out << update.err;
  StopRadio();
  EXPECT_TRUE(flash_ == ReadFileBytes(kFixtures + "/expected_flash.bin"));
}

}  // namespace
}  // namespace flash::testing
