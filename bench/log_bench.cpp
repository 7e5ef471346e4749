// The log benchmark: whole "Update Radio" runs of files with many comment
// lines, shown through the command-line program's console window, timed
// against the same data lines alone. Every comment line is appended to the log
// and written to the console, so this is where a log append that costs more
// than its own text shows.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <string>

#include "bench_rig.h"
#include "cli/console_window.h"
#include "engine/run_events.h"

namespace flash::bench {
namespace {

constexpr int kDataLines = 10'000;  // the same records in every file
constexpr const char* kRufName = "710_bench.ruf";

// An output stream's buffer that keeps nothing and counts what it was given.
class CountingSink final : public std::streambuf {
 public:
  std::uint64_t bytes = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize count) override {
    bytes += static_cast<std::uint64_t>(count);
    return count;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) ++bytes;
    return traits_type::not_eof(c);
  }
};

// Keeps how the last run ended: the console window shows dialogs, it does not keep them.
class LastOutcome final : public RunObserver {
 public:
  void OnRunEnded(const RunEnded& event) override {
    ended = true;
    outcome = event.outcome;
  }
  bool ended = false;
  flash::RunOutcome outcome = flash::RunOutcome::Success;
};

struct ConsoleRunOutcome {
  bool ok = false;
  std::string problem;
  std::size_t logTextChars = 0;
};

// The engine with its logs as the command-line program wires them, its
// window the program's console window (not a terminal, so no progress bar)
// writing into out, and the instant radio on the link.
class ConsoleRig {
 public:
  ConsoleRig(std::ostream& out, std::string commsLogPath)
      : window_(out, err_, false), logs_(window_, clock_, std::move(commsLogPath)),
        engine_(window_, clock_, logs_, radio_) {
    radio_.Attach(engine_);
    engine_.SetObserver(&lastOutcome_);
    window_.SetTimerHandler([this](int timerId) { engine_.OnTimer(timerId); });
  }

  ConsoleRunOutcome Run(const std::string& rufPath) {
    ConsoleRunOutcome outcome;
    window_.SetChosenFile(rufPath);
    const std::int64_t packetsBefore = radio_.packets;
    // Message boxes are written to the error stream.
    const std::uint64_t errorBytesBefore = errSink_.bytes;
    lastOutcome_ = LastOutcome();
    engine_.OnCommand(ID_UPDATE_RADIO);
    // One turn of the window thread's loop for every reply, as in the program:
    // the console's queued flush runs there.
    QCoreApplication::sendPostedEvents();
    while (radio_.DeliverNext()) QCoreApplication::sendPostedEvents();
    // The radio has answered everything: the run listens for a quiet link
    // (its settle timer, a Qt timer) before it ends. Waiting costs no CPU time.
    while (engine_.RunActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    outcome.logTextChars = logs_.LogText().size();
    const FlashRun& run = engine_.Run();
    // Every record but the end-of-file record sends a packet, after "?V\r" and "XX\r".
    const std::int64_t expectedPackets = kDataLines - 1 + 2;
    if (radio_.overflowed || radio_.unanswered != 0) {
      outcome.problem = "the radio was sent packets it could not answer";
    } else if (engine_.RunActive()) {
      outcome.problem = "the run stopped waiting for a reply";
    } else if (errSink_.bytes != errorBytesBefore) {
      outcome.problem = "the engine showed a message box";
    } else if (!lastOutcome_.ended || lastOutcome_.outcome != flash::RunOutcome::Success) {
      outcome.problem = "the run did not end as a success";
    } else if (run.ChecksumErrors != 0 || run.FailureFlag != 0) {
      outcome.problem = "the run counted errors";
    } else if (radio_.packets - packetsBefore != expectedPackets) {
      outcome.problem = "the engine sent " + std::to_string(radio_.packets - packetsBefore) + " packets, not " +
                        std::to_string(expectedPackets);
    } else {
      outcome.ok = true;
    }
    return outcome;
  }

 private:
  CountingSink errSink_;
  std::ostream err_{&errSink_};
  cli::ConsoleWindow window_;
  SystemClock clock_;
  Logs logs_;
  InstantRadio radio_;
  FlashEngine engine_;
  LastOutcome lastOutcome_;
};

double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds (the system's share included: the console's writes, comms.txt)
// of one run of the file through a fresh rig writing into out; a negative
// value after SkipWithError.
double TimeRun(benchmark::State& state, std::ostream& out, const ScratchDir& dir, const std::string& path,
               std::size_t* logTextChars = nullptr) {
  ConsoleRig rig(out, dir.File("comms.txt"));
  const double start = ThreadCpuSeconds();
  const ConsoleRunOutcome outcome = rig.Run(path);
  const double seconds = ThreadCpuSeconds() - start;
  if (!outcome.ok) {
    state.SkipWithError(outcome.problem.c_str());
    return -1;
  }
  if (logTextChars != nullptr) *logTextChars = outcome.logTextChars;
  return seconds;
}

// args: comment lines; 0 or 1 for a console into a sink or into /dev/null
// (a real file, so every flush of the console is a write(2)).
void BM_CommentLines(benchmark::State& state) {
  const int comments = static_cast<int>(state.range(0));
  const bool devNull = state.range(1) != 0;
  ScratchDir dir;
  const std::string withComments = dir.File(kRufName);
  const std::string dataAlone = dir.File("710_data.ruf");
  if (!dir.Ok() || !WriteHexFile(withComments, kDataLines, comments) || !WriteHexFile(dataAlone, kDataLines)) {
    state.SkipWithError("cannot write the RUF files in a temporary directory");
    return;
  }
  CountingSink sink;
  std::ostream sinkStream(&sink);
  std::ofstream nullFile("/dev/null", std::ios::binary);
  std::ostream& out = devNull ? static_cast<std::ostream&>(nullFile) : sinkStream;

  double runSeconds = 0;
  double aloneSeconds = 0;
  std::size_t logTextChars = 0;
  int runs = 0;
  for (auto _ : state) {
    // The same data lines alone, run next to every timed run so that both
    // see the same machine.
    state.PauseTiming();
    const double alone = TimeRun(state, out, dir, dataAlone);
    if (alone < 0) return;  // skipped with the reason: the timing stays paused
    state.ResumeTiming();
    const double seconds = TimeRun(state, out, dir, withComments, &logTextChars);
    if (seconds < 0) return;
    state.SetIterationTime(seconds);
    aloneSeconds += alone;
    runSeconds += seconds;
    ++runs;
  }
  if (runs == 0) return;
  runSeconds /= runs;
  aloneSeconds /= runs;
  state.counters["data_alone_ms"] = aloneSeconds * 1e3;
  state.counters["times_data_alone"] = runSeconds / aloneSeconds;
  state.counters["us_per_comment_line"] = comments > 0 ? (runSeconds - aloneSeconds) / comments * 1e6 : 0.0;
  state.counters["log_text_chars"] = static_cast<double>(logTextChars);
}

BENCHMARK(BM_CommentLines)
    ->ArgNames({"comment_lines", "dev_null"})
    ->Args({10'000, 0})
    ->Args({100'000, 0})
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace
}  // namespace flash::bench

int main(int argc, char** argv) {
  // The console window's timers are Qt timers: they need the application object.
  // The instant radio answers before any of them could expire.
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
