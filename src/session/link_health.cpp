#include "session/link_health.h"

#include <algorithm>

namespace flash {

void LinkHealth::Reset() {
  roundTripsMs_.clear();
  counts_ = LinkHealthFigures();
}

void LinkHealth::OnPacketRepeated(const PacketRepeated& repeat) {
  (repeat.reason == RepeatReason::TimeOut ? counts_.repeatsForTimeOut : counts_.repeatsForWrongEcho) += 1;
}

void LinkHealth::OnReplyIgnored(const ReplyIgnored& ignored) {
  switch (ignored.reason) {
    case IgnoredReason::Late: counts_.ignoredLate += 1; break;
    case IgnoredReason::Duplicate: counts_.ignoredDuplicate += 1; break;
    case IgnoredReason::OtherKind: counts_.ignoredOtherKind += 1; break;
    case IgnoredReason::Unowed: counts_.ignoredUnowed += 1; break;
    case IgnoredReason::AfterText: counts_.ignoredAfterText += 1; break;
  }
}

LinkHealthFigures LinkHealth::Figures() const {
  LinkHealthFigures figures = counts_;
  figures.answers = static_cast<int>(roundTripsMs_.size());
  if (!roundTripsMs_.empty()) {
    std::vector<std::int64_t> sorted = roundTripsMs_;
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    figures.medianRoundTripMs = *middle;
    figures.maxRoundTripMs = *std::max_element(roundTripsMs_.begin(), roundTripsMs_.end());
  }
  return figures;
}

std::string DescribeLinkHealth(const LinkHealthFigures& f) {
  std::string text = f.answers == 0 ? std::string("no answer timed")
                                    : "round trip median " + std::to_string(f.medianRoundTripMs) + " ms, max " +
                                          std::to_string(f.maxRoundTripMs) + " ms over " +
                                          std::to_string(f.answers) + " answers";
  text += "; repeats: " + std::to_string(f.repeatsForTimeOut) + " for time-outs, " +
          std::to_string(f.repeatsForWrongEcho) + " for wrong echoes; replies ignored: " +
          std::to_string(f.Ignored());
  if (f.Ignored() > 0) {
    std::string parts;
    const auto part = [&parts](int n, const char* what) {
      if (n == 0) return;
      parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    part(f.ignoredLate, "late");
    part(f.ignoredDuplicate, "duplicate");
    part(f.ignoredOtherKind, "of another kind");
    part(f.ignoredAfterText, "after a text");
    part(f.ignoredUnowed, "awaited by no packet");
    text += " (" + parts + ")";
  }
  return text;
}

}  // namespace flash
