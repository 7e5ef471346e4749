/*
 * Turns line counts into a percent, a rate and time-left text, and follows one run's reports in
 * ProgressMeter. Observe keeps the first and latest report with their times. Rate divides the
 * lines gained by the seconds between those two reports. Observe also decides whether the current
 * report crosses a new 5 % step or first reaches the total, and WantsPlainLine answers for that
 * report until the next Observe. Reset starts a new run afresh.
 */
#include "session/progress_meter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace flash {
namespace {

constexpr int kPlainStepPercent = 5;
constexpr double kMinRateSeconds = 1.0;

}  // namespace

double SteadyClockSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int PercentDone(const LineProgress& progress) {
  // When the total is unknown, any progress reads as 100 % and none as 0 %.
  if (progress.total <= 0) return progress.line > 0 ? 100 : 0;
  // The multiplication is done in long long so line * 100 cannot overflow int, and negative lines
  // count as 0. For example, 450 of 1000 gives 45.
  const long long percent = static_cast<long long>(std::max(progress.line, 0)) * 100 / progress.total;
  return static_cast<int>(std::min<long long>(percent, 100));
}

std::string FormatDuration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Beyond 99 hours the figure says nothing useful.
  const long long whole = std::min(static_cast<long long>(std::llround(seconds)), 99LL * 3600 + 59 * 60 + 59);
  const long long hours = whole / 3600;
  // For example, 3723 s gives hours 1, minutes 2 and secs 3, which prints as "1:02:03".
  const long long minutes = whole / 60 % 60;
  const long long secs = whole % 60;
  char text[32];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, secs);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", minutes, secs);
  }
  return text;
}

std::string FormatRateAndTimeLeft(const LineProgress& progress, std::optional<double> linesPerSecond) {
  // Written as !(x > 0) so that a NaN rate is rejected along with zero and negative rates.
  if (!linesPerSecond || !(*linesPerSecond > 0)) return "-- lines/s  --:-- left";
  char text[96];
  // The lines left never go negative when the engine's count passes the total.
  const double left = std::max(progress.total - progress.line, 0);
  std::snprintf(text, sizeof text, "%.1f lines/s  %s left", *linesPerSecond,
                FormatDuration(left / *linesPerSecond).c_str());
  return text;
}

int LinesShown(const LineProgress& progress) {
  return progress.total > 0 ? std::min(progress.line, progress.total) : progress.line;
}

std::string FormatProgressText(const LineProgress& progress, std::optional<double> linesPerSecond) {
  char text[64];
  std::snprintf(text, sizeof text, "%d of %d lines  %3d%%  ", LinesShown(progress), progress.total,
                PercentDone(progress));
  return text + FormatRateAndTimeLeft(progress, linesPerSecond);
}

void ProgressMeter::Reset() { *this = ProgressMeter(); }

void ProgressMeter::Observe(const LineProgress& progress, double nowSeconds) {
  if (!started_) {
    started_ = true;
    first_ = progress;
    firstTime_ = nowSeconds;
  }
  last_ = progress;
  lastTime_ = nowSeconds;

  // A report counts as final only when a total is known and has been reached.
  const bool final = progress.total > 0 && progress.line >= progress.total;
  const int step = PercentDone(progress) / kPlainStepPercent;
  // The first report always prints, because lastPrintedStep_ starts at -1. For example, 45 % is
  // step 9, which prints only if step 9 has not printed yet.
  wantsPlainLine_ = step > lastPrintedStep_ || (final && !lastPrintedFinal_);
  if (wantsPlainLine_) {
    // Taking the maximum keeps the step from going back if a later percentage is lower.
    lastPrintedStep_ = std::max(step, lastPrintedStep_);
    lastPrintedFinal_ = final;
  }
}

std::optional<double> ProgressMeter::Rate() const {
  if (!started_) return std::nullopt;
  const double elapsed = lastTime_ - firstTime_;
  const int lines = last_.line - first_.line;
  // No rate until at least kMinRateSeconds have passed and lines have been gained, so early
  // reports do not produce wild figures.
  if (elapsed < kMinRateSeconds || lines <= 0) return std::nullopt;
  return lines / elapsed;
}

}  // namespace flash
