// The command line.

#include <gtest/gtest.h>

#include "radio-sim/options.h"

namespace flash::radio_sim {
namespace {

using std::chrono::milliseconds;

// Copies the list into a vector for ParseOptions; the views point at string literals, so they
// outlive the call.
ParsedOptions Parse(std::initializer_list<std::string_view> args) {
  const std::vector<std::string_view> list(args);
  return ParseOptions(list);
}

TEST(RadioSimOptions, ReadsEveryOption) {
  // Each option given once; "--model=640" shows the name=value form accepted beside a separate
  // value, "512K" must give 512 * 1024 bytes and "4:2" and "7:25" give packet:count and
  // packet:milliseconds pairs.
  const ParsedOptions parsed = Parse({"--udp", "127.0.0.1:4000", "--passcode", "0x12345", "--dsp", "1234",
                                      "--model=640", "--short-version", "--flash-size", "512K",
                                      "--srec-address-bytes", "3", "--erase-ms", "40", "--silent",
                                      "--drop", "3", "--drop", "5", "--bad-echo", "4:2", "--garbage", "6",
                                      "--split", "7:25", "--twice", "8", "--delay-ms", "10", "--hangup", "9",
                                      "--late", "10:6000", "--other-kind", "11",
                                      "--dump-bin", "a.bin", "--dump-hex", "a.hex", "--transcript", "t.txt",
                                      "--load-bin", "in.bin", "--exit-after-idle-ms", "0",
                                      "--max-packets", "100", "--resync-ms", "50"});
  // When options is empty, error holds the reason, printed if this fails.
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  const SimOptions& o = *parsed.options;
  EXPECT_TRUE(o.udp);
  EXPECT_EQ(o.udpAddress, "127.0.0.1");
  EXPECT_EQ(o.udpPort, 4000);
  EXPECT_EQ(o.radio.passcode, 0x2345);  // the low 16 bits
  EXPECT_EQ(o.radio.dspVersion, 1234);
  EXPECT_EQ(o.radio.modelCode, 640);
  EXPECT_TRUE(o.radio.shortVersion);
  EXPECT_EQ(o.radio.flashSize, 512U * 1024U);
  EXPECT_EQ(o.radio.srecAddressBytes, 3);
  EXPECT_EQ(o.radio.eraseTime, milliseconds(40));
  const FaultPlan& f = o.radio.faults;
  EXPECT_TRUE(f.silent);
  // A repeated --drop adds to the set rather than replacing it.
  EXPECT_EQ(f.drop, (std::set<std::uint64_t>{3, 5}));
  ASSERT_EQ(f.badEcho.size(), 1U);
  // First 4 with count 2 covers packets 4 and 5.
  EXPECT_EQ(f.badEcho[0].first, 4U);
  EXPECT_EQ(f.badEcho[0].count, 2U);
  EXPECT_EQ(f.garbage, std::set<std::uint64_t>{6});
  EXPECT_EQ(f.split.at(7), milliseconds(25));
  EXPECT_EQ(f.twice, std::set<std::uint64_t>{8});
  EXPECT_EQ(f.late.at(10), milliseconds(6000));
  EXPECT_EQ(f.otherKind, std::set<std::uint64_t>{11});
  EXPECT_EQ(f.delay, milliseconds(10));
  EXPECT_EQ(f.hangupAfter, 9U);
  EXPECT_EQ(o.dumpBin, "a.bin");
  EXPECT_EQ(o.dumpHex, "a.hex");
  EXPECT_EQ(o.transcript, "t.txt");
  EXPECT_EQ(o.loadBin, "in.bin");
  // Zero is a set value, unlike the absent option in the next test, which leaves it empty.
  EXPECT_EQ(o.exitAfterIdle, milliseconds(0));
  EXPECT_EQ(o.radio.maxPackets, 100U);
  EXPECT_EQ(o.resyncTime, milliseconds(50));
}

// Without --udp the link is serial, and an unset flash size stays at 1 << 20 = 1048576 bytes.
TEST(RadioSimOptions, DefaultsToTheSerialPort) {
  const ParsedOptions parsed = Parse({"--link", "/tmp/radio", "--baud", "57600"});
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  EXPECT_FALSE(parsed.options->udp);
  EXPECT_EQ(parsed.options->linkPath, "/tmp/radio");
  EXPECT_EQ(parsed.options->baud, 57600U);
  EXPECT_EQ(parsed.options->radio.flashSize, std::size_t{1} << 20);
  EXPECT_FALSE(parsed.options->exitAfterIdle.has_value());
}

// A replay still accepts the transport, passcode, transcript, idle exit and resync options.
TEST(RadioSimOptions, AReplayTakesTheTransportAndItsRecordsOnly) {
  const ParsedOptions parsed = Parse({"--replay", "comms.txt", "--udp", "127.0.0.1:4000", "--passcode", "7",
                                      "--transcript", "t.txt", "--exit-after-idle-ms", "100", "--resync-ms", "50"});
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  EXPECT_EQ(parsed.options->replayLog, "comms.txt");
  EXPECT_EQ(parsed.options->radio.passcode, 7);

  // The log decides every answer: an option that shapes them is refused, wherever it stands.
  for (const auto& args : std::vector<std::vector<std::string_view>>{{"--replay", "comms.txt", "--drop", "3"},
                                                                      {"--twice=4", "--replay", "comms.txt"},
                                                                      {"--replay", "comms.txt", "--silent"},
                                                                      {"--replay", "comms.txt", "--dump-bin", "f"},
                                                                      {"--replay", "comms.txt", "--baud", "9600"},
                                                                      {"--replay", "comms.txt", "--max-packets", "9"}}) {
    // Refusal does not depend on order: "--twice=4" before --replay fails too, and the error must
    // say "does not go with --replay".
    const ParsedOptions refused = ParseOptions(args);
    EXPECT_FALSE(refused.options.has_value()) << args[0] << ' ' << args[1];
    EXPECT_NE(refused.error.find("does not go with --replay"), std::string::npos) << refused.error;
  }
}

TEST(RadioSimOptions, RefusesBadCommandLines) {
  // Rows include packet 0 (packets count from 1), a bad echo without a count or with count 0, a
  // split without a packet, a DSP version past four digits, 1 address byte outside 2..4, a host
  // name where a numeric address is expected, port 70000 above 65535, UDP with serial options, a
  // value on the --silent flag, and --replay without a path.
  const std::vector<std::vector<std::string_view>> table = {
      {"--frobnicate"},
      {"--drop"},
      {"--drop", "0"},
      {"--drop", "x"},
      {"--bad-echo", "4"},
      {"--bad-echo", "4:0"},
      {"--split", ":5"},
      {"--dsp", "10000"},
      {"--srec-address-bytes", "1"},
      {"--flash-size", "0"},
      {"--flash-size", "1G"},
      {"--udp", "localhost:4000"},
      {"--udp", "127.0.0.1:70000"},
      {"--udp", "127.0.0.1:4000", "--link", "/tmp/x"},
      {"--udp", "127.0.0.1:4000", "--baud", "9600"},
      {"--baud", "0"},
      {"--silent=1"},
      {"--replay"},
      {"--replay="},
  };
  // Each row must fail and give a non-empty reason.
  for (const auto& args : table) {
    const ParsedOptions parsed = ParseOptions(args);
    EXPECT_FALSE(parsed.options.has_value()) << args.front();
    EXPECT_FALSE(parsed.error.empty());
  }
}

}  // namespace
}  // namespace flash::radio_sim
