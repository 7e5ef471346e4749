#pragma once
// A run's progress in figures both programs show: the share of the file's
// lines done, the rate in lines a second since the first report, and the time
// left at that rate. Pure formatting and arithmetic; the clock is the caller's.

#include <optional>
#include <string>

namespace flash {

struct LineProgress {
  int line = 0;   // lines processed so far
  int total = 0;  // data lines counted in the file (the count can pass it)
};

// Seconds on the steady clock, for Observe and the pace of progress reports.
double SteadyClockSeconds();

// Whole percent done, held within 0..100.
int PercentDone(const LineProgress& progress);

// The lines done as shown: never more than the total (the engine's count
// can pass the file's data lines).
int LinesShown(const LineProgress& progress);

// "0:42", "12:05", "1:02:03".
std::string FormatDuration(double seconds);

// "37.5 lines/s  0:14 left"; without a rate "-- lines/s  --:-- left".
std::string FormatRateAndTimeLeft(const LineProgress& progress, std::optional<double> linesPerSecond);

// "450 of 1000 lines  45%  37.5 lines/s  0:14 left"; without a rate the rate
// and the time left read "--".
std::string FormatProgressText(const LineProgress& progress, std::optional<double> linesPerSecond);

// Follows one run's progress: the rate since the first report, and which
// reports deserve a plain line (the first, one per 5 % step, the last).
class ProgressMeter {
 public:
  void Reset();
  // Records a report made at the given time (seconds on a steady clock).
  void Observe(const LineProgress& progress, double nowSeconds);
  // Lines per second since the first report; nothing until a second has passed.
  std::optional<double> Rate() const;
  // Whether the report just observed should be printed as a plain line.
  bool WantsPlainLine() const { return wantsPlainLine_; }

 private:
  bool started_ = false;
  LineProgress first_;
  double firstTime_ = 0;
  LineProgress last_;
  double lastTime_ = 0;
  int lastPrintedStep_ = -1;
  bool lastPrintedFinal_ = false;
  bool wantsPlainLine_ = false;
};

}  // namespace flash
