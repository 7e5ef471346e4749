#pragma once
// How the link to the radio fared in a run, measured from the run's events:
// the round trip of every answer (median and maximum), the packets repeated
// by reason, and the replies set aside by reason.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/run_events.h"

namespace flash {

struct LinkHealthFigures {
  int answers = 0;
  std::int64_t medianRoundTripMs = 0;
  std::int64_t maxRoundTripMs = 0;
  int repeatsForTimeOut = 0;
  int repeatsForWrongEcho = 0;
  int ignoredLate = 0;
  int ignoredExtra = 0;
  int ignoredAfterText = 0;

  int Ignored() const { return ignoredLate + ignoredExtra + ignoredAfterText; }
};

// Measures a run from its events; a new run starts afresh.
class LinkHealth final : public RunObserver {
 public:
  void Reset();
  void OnRunStarted(const RunStarted&) override { Reset(); }
  // Every answer of a run comes here: it counts the round trip in a table of
  // milliseconds, so the figures cost the same for any length of file.
  void OnAnswerTimed(const AnswerTimed& answer) override;
  void OnPacketRepeated(const PacketRepeated& repeat) override;
  void OnReplyIgnored(const ReplyIgnored& ignored) override;

  LinkHealthFigures Figures() const;

 private:
  // Round trips of up to kCountedMs - 1 ms by the millisecond; longer ones
  // (time-outs are seconds long) one by one.
  static constexpr std::size_t kCountedMs = 2048;
  std::vector<int> answersByMs_ = std::vector<int>(kCountedMs);
  std::map<std::int64_t, int> longerAnswers_;
  LinkHealthFigures counts_;  // the median is worked out when asked
};

// "round trip median 12 ms, max 40 ms over 2565 answers; repeats: 2 for time-outs, 1 for wrong echoes;
// replies that moved nothing: 3 (1 late, 1 extra, 1 after a text)"
std::string DescribeLinkHealth(const LinkHealthFigures& figures);

}  // namespace flash
