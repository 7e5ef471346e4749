/*
 * Accumulates one run's link figures as its events arrive and works out the median only when
 * Figures is asked. Round trips under kCountedMs fall into a per-millisecond table, and longer
 * ones go into an ordered map. Finding the median therefore walks at most 2048 slots plus the
 * distinct long values, whatever the number of answers. OnRunStarted calls Reset, so the figures
 * cover a single run.
 */
#include "session/link_health.h"

#include <algorithm>

namespace flash {

void LinkHealth::Reset() {
  std::fill(answersByMs_.begin(), answersByMs_.end(), 0);
  longerAnswers_.clear();
  counts_ = LinkHealthFigures();
}

void LinkHealth::OnAnswerTimed(const AnswerTimed& answer) {
  // A negative round trip is counted as 0 ms, so it can index the table.
  const std::int64_t ms = std::max<std::int64_t>(answer.roundTripMs, 0);
  if (ms < static_cast<std::int64_t>(kCountedMs)) {
    answersByMs_[static_cast<std::size_t>(ms)] += 1;
  } else {
    longerAnswers_[ms] += 1;
  }
  // The maximum is kept from the clamped value, so it is never below 0.
  counts_.maxRoundTripMs = std::max(counts_.maxRoundTripMs, ms);
  counts_.answers += 1;
}

void LinkHealth::OnPacketRepeated(const PacketRepeated& repeat) {
  (repeat.reason == RepeatReason::TimeOut ? counts_.repeatsForTimeOut : counts_.repeatsForWrongEcho) += 1;
}

void LinkHealth::OnReplyIgnored(const ReplyIgnored& ignored) {
  switch (ignored.reason) {
    case IgnoredReason::Late: counts_.ignoredLate += 1; break;
    case IgnoredReason::Extra: counts_.ignoredExtra += 1; break;
    case IgnoredReason::AfterText: counts_.ignoredAfterText += 1; break;
  }
}

LinkHealthFigures LinkHealth::Figures() const {
  LinkHealthFigures figures = counts_;
  if (figures.answers == 0) return figures;
  // The median is the round trip at place answers / 2 (from 0) in sorted order.
  int before = figures.answers / 2;
  for (std::size_t ms = 0; ms < kCountedMs; ++ms) {
    if (before < answersByMs_[ms]) {
      figures.medianRoundTripMs = static_cast<std::int64_t>(ms);
      return figures;
    }
    before -= answersByMs_[ms];
  }
  // The map iterates in rising milliseconds, which carries the sorted order on past the table.
  for (const auto& [ms, count] : longerAnswers_) {
    if (before < count) {
      figures.medianRoundTripMs = ms;
      return figures;
    }
    before -= count;
  }
  return figures;
}

std::string DescribeLinkHealth(const LinkHealthFigures& f) {
  // With no answers the round-trip figures are left out, but the repeat and ignored counts are
  // still reported.
  std::string text = f.answers == 0 ? std::string("no answer timed")
                                    : "round trip median " + std::to_string(f.medianRoundTripMs) + " ms, max " +
                                          std::to_string(f.maxRoundTripMs) + " ms over " +
                                          std::to_string(f.answers) + " answers";
  text += "; repeats: " + std::to_string(f.repeatsForTimeOut) + " for time-outs, " +
          std::to_string(f.repeatsForWrongEcho) + " for wrong echoes; replies that moved nothing: " +
          std::to_string(f.Ignored());
  // The breakdown is added only when something was ignored, and reasons with a zero count are
  // skipped.
  if (f.Ignored() > 0) {
    std::string parts;
    const auto part = [&parts](int n, const char* what) {
      if (n == 0) return;
      parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    part(f.ignoredLate, "late");
    part(f.ignoredExtra, "extra");
    part(f.ignoredAfterText, "after a text");
    text += " (" + parts + ")";
  }
  return text;
}

}  // namespace flash
