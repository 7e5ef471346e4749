/*
 * Draws the console's progress bar in front of the shared progress text.
 */
#include "cli/progress_display.h"

namespace flash::cli {
namespace {

constexpr int kBarWidth = 24;

}  // namespace

std::string FormatProgressBar(const LineProgress& progress, std::optional<double> linesPerSecond) {
  // Integer division rounds down: 50 percent fills 12 of 24 columns.
  const int filled = PercentDone(progress) * kBarWidth / 100;
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
  bar.append("] ");
  return bar.append(FormatProgressText(progress, linesPerSecond));
}

}  // namespace flash::cli
