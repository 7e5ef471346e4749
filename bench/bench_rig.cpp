#include "bench_rig.h"

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

namespace flash::bench {

// ---- BenchHost ----

void BenchHost::SetTimer(int timerId, int milliseconds) {
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  Timer* free = nullptr;
  for (Timer& timer : timers_) {
    if (timer.running && timer.id == timerId) {
      timer.periodMs = milliseconds;
      timer.due = due;
      return;
    }
    if (!timer.running && free == nullptr) free = &timer;
  }
  if (free != nullptr) *free = Timer{timerId, milliseconds, true, due};
}

void BenchHost::KillTimer(int timerId) {
  for (Timer& timer : timers_) {
    if (timer.id == timerId) timer.running = false;
  }
}

bool BenchHost::TimerRunning(int timerId) const {
  for (const Timer& timer : timers_) {
    if (timer.running && timer.id == timerId) return true;
  }
  return false;
}

void BenchHost::SetStatusPane(int pane, const std::string& text) {
  // Assignment reuses the pane's storage: the panes do not grow with the file.
  if (pane >= 0 && pane < 3) statusPanes[static_cast<std::size_t>(pane)] = text;
}

bool BenchHost::ExpireWhenDue(int timerId, FlashEngine& engine) {
  for (Timer& timer : timers_) {
    if (!timer.running || timer.id != timerId) continue;
    // A sleep, not CPU time: the figures are the thread's CPU time.
    std::this_thread::sleep_until(timer.due);
    timer.running = false;
    engine.OnTimer(timerId);
    return true;
  }
  return false;
}

std::optional<std::string> BenchHost::ChooseOpenFile(const OpenFileRequest&) { return fileToChoose; }

void BenchHost::MessageBox(const std::string&) { ++messageBoxes; }

void BenchHost::ShowDialog(int resourceId) {
  lastDialog = resourceId;
  ++dialogs;
}

// ---- InstantRadio ----

void InstantRadio::Transmit(const std::uint8_t* data, std::size_t length) {
  ++packets;
  const std::string_view packet(reinterpret_cast<const char*>(data), length);
  if (queued_ == kQueueSize) {
    overflowed = true;
    return;
  }
  Reply& reply = queue_[(head_ + queued_) % kQueueSize];
  int written = 0;
  if (packet == "?V\r") {
    written = std::snprintf(reply.text.data(), reply.text.size(), "VER 2101\r");
  } else if (packet == "XX\r" || packet == "ZZ\r") {
    written = std::snprintf(reply.text.data(), reply.text.size(), "READY\r");
  } else if (length >= 3 && data[0] == 'A' && data[length - 1] == 0x0D) {
    // An extended segment address packet: the radio answers with the packet's kind.
    written = std::snprintf(reply.text.data(), reply.text.size(), "A\r");
  } else if (length >= 3 && data[length - 1] == 0x0D) {
    // ":%02X\r", made by hand: the radio's own work should not weigh in the engine's figures.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const unsigned echo = data[length - 2];
    reply.text = {':', kDigits[echo >> 4], kDigits[echo & 0x0F], '\r'};
    written = 4;
  } else {
    ++unanswered;
    return;
  }
  reply.length = static_cast<std::size_t>(written);
  ++queued_;
}

bool InstantRadio::DeliverNext() {
  if (queued_ == 0 || engine_ == nullptr) return false;
  // Copied out first: the parser sends the next packet, which queues its own reply.
  const Reply reply = queue_[head_];
  head_ = (head_ + 1) % kQueueSize;
  --queued_;
  engine_->StopVersionTimer();
  engine_->ParseRadioReply(std::string_view(reply.text.data(), reply.length));
  return true;
}

// ---- The generated file ----

namespace {

void PutHexByte(std::string& line, unsigned value, unsigned& sum) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  line.push_back(kDigits[(value >> 4) & 0x0F]);
  line.push_back(kDigits[value & 0x0F]);
  sum += value;
}

void PutRecord(std::FILE* file, unsigned type, unsigned address, const unsigned char* bytes, unsigned count) {
  std::string line = ":";
  unsigned sum = 0;
  PutHexByte(line, count, sum);
  PutHexByte(line, (address >> 8) & 0xFF, sum);
  PutHexByte(line, address & 0xFF, sum);
  PutHexByte(line, type, sum);
  for (unsigned i = 0; i < count; ++i) PutHexByte(line, bytes[i], sum);
  unsigned ignored = 0;
  PutHexByte(line, (0x100 - (sum & 0xFF)) & 0xFF, ignored);
  line.append("\r\n");
  std::fwrite(line.data(), 1, line.size(), file);
}

}  // namespace

bool WriteHexFile(const std::string& path, int lines, int commentLines) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::uint32_t seed = 0x2468ACE1U;  // fixed data, so every run sends the same bytes
  int written = 0;
  int data = 0;
  std::int64_t comments = 0;
  // Before each record, the comments that bring the count to its even share so far.
  const std::int64_t records = lines > 1 ? lines - 1 : 1;
  const auto putComments = [&] {
    const std::int64_t due = (static_cast<std::int64_t>(written) + 1) * commentLines / records;
    for (; comments < due; ++comments) {
      std::fprintf(file, "; %07lld calibration table, keep with the record below\r\n", static_cast<long long>(comments));
    }
  };
  while (written < lines - 1) {
    putComments();
    if (data % 4096 == 0) {
      const unsigned segment = static_cast<unsigned>(data / 4096 * 0x1000) & 0xFFFF;
      const unsigned char bytes[2] = {static_cast<unsigned char>(segment >> 8),
                                      static_cast<unsigned char>(segment & 0xFF)};
      PutRecord(file, 0x02, 0, bytes, 2);
      ++written;
      if (written == lines - 1) break;
      putComments();
    }
    unsigned char bytes[16];
    for (unsigned char& byte : bytes) {
      seed = seed * 1664525U + 1013904223U;
      byte = static_cast<unsigned char>(seed >> 24);
    }
    const unsigned address = static_cast<unsigned>(data % 4096) * 16;
    PutRecord(file, 0x00, address, bytes, 16);
    ++data;
    ++written;
  }
  PutRecord(file, 0x01, 0, nullptr, 0);
  return std::fclose(file) == 0;
}

// ---- ScratchDir ----

ScratchDir::ScratchDir() {
  std::error_code error;
  std::string pattern = (std::filesystem::temp_directory_path(error) / "flash-bench-XXXXXX").string();
  if (error || ::mkdtemp(pattern.data()) == nullptr) return;
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// ---- FrontEndObserver ----

FrontEndObserver::FrontEndObserver() {
  events_.Add(health_);
  events_.Add(counter_);
}

// ---- ProgramRig ----

namespace {

// One start and one successful end, the radio identified, a progress event for
// every line read and one at the end, and one answer timed for every packet.
bool EventsAsExpected(const FrontEndObserver::Counts& seen, const LinkHealthFigures& health, const FlashRun& run,
                      std::int64_t packets) {
  return seen.started == 1 && seen.ended == 1 && seen.lastOutcome == flash::RunOutcome::Success &&
         seen.identified == 1 && seen.repeated == 0 && seen.ignored == 0 && seen.progress == run.LinesTotal + 1 &&
         seen.lastProgress.linesProcessed == run.LinesTotal && seen.answersTimed == packets &&
         health.answers == packets;
}

}  // namespace

ProgramRig::ProgramRig(std::string commsLogPath, bool observed)
    : logs_(host_, clock_, std::move(commsLogPath)), engine_(host_, clock_, logs_, radio_) {
  radio_.Attach(engine_);
  if (observed) {
    observer_.emplace();
    engine_.SetObserver(&observer_->Events());
  }
}

RunOutcome ProgramRig::Run(const std::string& rufPath, int expectedLines) {
  RunOutcome outcome;
  host_.fileToChoose = rufPath;
  host_.dialogs = 0;
  host_.lastDialog = 0;
  host_.messageBoxes = 0;
  const std::int64_t packetsBefore = radio_.packets;

  engine_.OnCommand(ID_UPDATE_RADIO);
  // The host's loop: one reply at a time, each after the send that caused it
  // has returned; once the radio has answered everything, the checked run
  // listens for a quiet link before it ends.
  while (radio_.DeliverNext() || host_.ExpireWhenDue(TIMER_SETTLE, engine_)) {
  }

  outcome.packets = radio_.packets - packetsBefore;
  outcome.logTextChars = logs_.LogText().size();
  const FlashRun& run = engine_.Run();
  // Every line but the end-of-file record sends a packet, and "?V\r" and "XX\r" go first.
  const std::int64_t expectedPackets = expectedLines - 1 + 2;
  if (radio_.overflowed || radio_.unanswered != 0) {
    outcome.problem = "the radio was sent packets it could not answer";
  } else if (engine_.RunActive()) {
    outcome.problem = "the run stopped waiting for a reply";
  } else if (host_.messageBoxes != 0) {
    outcome.problem = "the engine showed a message box";
  } else if (host_.dialogs != 1 || host_.lastDialog != IDD_UPDATE_SUCCESS) {
    outcome.problem = "the run did not end with the update success dialog";
  } else if (run.ChecksumErrors != 0 || run.FailureFlag != 0) {
    outcome.problem = "the run counted errors";
  } else if (run.LinesTotal != expectedLines) {
    outcome.problem = "the engine counted " + std::to_string(run.LinesTotal) + " data lines, not " +
                      std::to_string(expectedLines);
  } else if (outcome.packets != expectedPackets) {
    outcome.problem = "the engine sent " + std::to_string(outcome.packets) + " packets, not " +
                      std::to_string(expectedPackets);
  } else if (observer_ && !EventsAsExpected(observer_->Seen(), observer_->Health(), run, outcome.packets)) {
    outcome.problem = "the observer did not see the run's events";
  } else {
    outcome.ok = true;
  }
  return outcome;
}

// ---- Pause and memory ----

// A function of its own on a 64-byte boundary: every copy of the loop runs
// the same machine code at the same place in a cache line, so its time does
// not change with the code around it (a loop that straddles a boundary can
// take twice as long).
[[gnu::noinline, gnu::aligned(64)]] void PauseLikeTheEncoder() {
  volatile int countdown = 50000;
  while (countdown > 0) {
    const int left = countdown;
    countdown = left - 1;
  }
}

ProcessMemory ReadProcessMemory() {
  ProcessMemory memory;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return memory;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    long value = 0;
    if (std::sscanf(line, "VmRSS: %ld kB", &value) == 1) memory.rssKb = value;
    if (std::sscanf(line, "VmHWM: %ld kB", &value) == 1) memory.hwmKb = value;
  }
  std::fclose(status);
  return memory;
}

}  // namespace flash::bench
