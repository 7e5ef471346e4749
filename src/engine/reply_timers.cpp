// The two window timers that guard the conversation with the radio:
// TIMER_RESPONSE after every packet, TIMER_VERSION once per run from "?V\r".

#include <string>

#include "engine/flash_engine.h"

namespace flash {

// When IgnoreErrors is not 0, the timeout is left at whatever ResponseTimeoutMs already holds, and
// only the timer is re-armed.
void FlashEngine::ArmReplyTimer() {
  if (run_.IgnoreErrors == 0) {
    // Replies checked: 5 s for every packet but an erase, which may take as
    // long as its line allows, and a G command.
    run_.ResponseTimeoutMs = sendingKind_ == PacketKind::Erase ? kCheckedEraseTimeoutMs
                             : sendingKind_ == PacketKind::Go  ? kCheckedGoTimeoutMs
                                                               : kCheckedReplyTimeoutMs;
  }
  // Setting a running timer restarts it: one call a packet.
  window_.SetTimer(TIMER_RESPONSE, run_.ResponseTimeoutMs);
}

void FlashEngine::StopReplyTimer() { window_.KillTimer(TIMER_RESPONSE); }

void FlashEngine::StopVersionTimer() { window_.KillTimer(TIMER_VERSION); }

void FlashEngine::OnLinkLost(std::string_view reason) {
  // Once no run is active, a lost link is ignored, so reports that arrive after a run has ended
  // change nothing.
  if (!RunActive()) return;
  logs_.AppendLog(std::string(" ").append(reason).append("\r\n"));
  observer_->OnLinkLost(LinkLost{std::string(reason)});
  EndWithCommError(std::string(reason));
}

void FlashEngine::StopByOperator(std::string_view reason) {
  if (!RunActive()) return;
  // During identification the identify step is ended instead, and none of the run teardown below
  // takes place.
  if (identifying_) {
    EndIdentify(RunOutcome::Stopped, std::string(reason));
    return;
  }
  StopRun();
  logs_.TraceNote("run stopped", std::string(" ").append(reason));
  RunEnded ended;
  ended.outcome = RunOutcome::Stopped;
  ended.line = run_.LineReadThisRun ? run_.FileLine : 0;
  ended.reason = std::string(reason);
  EndRun(ended);
  // The comms log and the file are closed only after EndRun has reported the outcome.
  logs_.CloseCommsLog();
  CloseRufFile();
  run_.Busy = 0;
  logs_.SetStatus(kProgressPane, "");
}

int FlashEngine::SendsOfOutstanding() const { return ledger_.OutstandingSendings(); }

void FlashEngine::EndWithCommError(std::string reason) {
  if (identifying_) {
    EndIdentify(RunOutcome::CommunicationFailure, std::move(reason));
    return;
  }
  RunEnded ended;
  ended.outcome = RunOutcome::CommunicationFailure;
  ended.line = run_.LineReadThisRun ? run_.FileLine : 0;
  // The outstanding sendings are counted before StopRun is called.
  ended.sends = SendsOfOutstanding();
  ended.reason = std::move(reason);
  StopRun();
  EndRun(ended);
  ShowCommError();
}

// Always returns 0, whatever the pump did.
int FlashEngine::OnNextLine() {
  PumpLines();
  return 0;
}

void FlashEngine::OnTimer(int timerId) {
  if (timerId == TIMER_RESPONSE) {
    // The timer is killed first, so each arming fires at most once, even when no run is active.
    StopReplyTimer();
    if (!RunActive()) return;
    if (run_.IgnoreErrors == 1) {
      // Ignore-errors mode: the time-out only paces the run.
      OnNextLine();
      return;
    }
    // The counter grows by one per timeout. Starting from 0 with a limit of 3, four repeats are
    // made (counter 0 to 3) and the fifth timeout ends the run.
    if (run_.TimeoutRetries > kMaxTimeoutRetries) {
      ExplainSilence();
      EndWithCommError("the radio did not answer");
      return;
    }
    run_.TimeoutRetries = static_cast<std::int8_t>(run_.TimeoutRetries + 1);
    // The repeat is reported with one more sending than is now outstanding, counting the one about
    // to go out.
    observer_->OnPacketRepeated(PacketRepeated{run_.LineReadThisRun ? run_.FileLine : 0, RepeatReason::TimeOut,
                                               SendsOfOutstanding() + 1});
    // The flag is set before the pump runs, so this same call sees it.
    run_.ResendPending = 1;
    OnNextLine();
    return;
  }
  if (timerId == TIMER_VERSION) {
    StopVersionTimer();
    if (!RunActive()) return;
    // The radio sent nothing in time: the run ends here.
    ExplainSilence();
    EndWithCommError("no answer to the version query");
    // Unread serial input is purged after the run has ended.
    link_.PurgeSerial();
    return;
  }
  if (timerId == TIMER_SETTLE) {
    if (!RunActive()) {
      window_.KillTimer(TIMER_SETTLE);
      return;
    }
    // TIMER_SETTLE is not killed here: ReviewWaits either re-arms it with the remaining wait or
    // kills it.
    ReviewWaits();
  }
}

void FlashEngine::ExplainSilence() {
  // The link's hint is logged only when nothing at all was heard from the radio in this run.
  if (run_.AnswerHeardThisRun) return;
  const std::string hint = link_.SilenceHint();
  if (!hint.empty()) logs_.AppendLog(hint + "\r\n");
}

void FlashEngine::ReviewWaits() {
  const std::int64_t now = clock_.MonotonicMs();
  if (run_.State == RunState::Draining) {
    // Each review re-arms the timer for the remaining wait, and the run finishes once the wait is
    // no longer positive.
    const std::int64_t wait = ledger_.WaitBeforeEnd(run_.HoldStartMs, now);
    if (wait > 0) {
      window_.SetTimer(TIMER_SETTLE, static_cast<int>(wait));
      return;
    }
    window_.KillTimer(TIMER_SETTLE);
    FinishRun();
    return;
  }
  if (!run_.Holding || !RunActive()) return;
  const std::int64_t wait = ledger_.WaitBefore(run_.HoldStartMs, now);
  if (wait > 0) {
    window_.SetTimer(TIMER_SETTLE, static_cast<int>(wait));
    return;
  }
  window_.KillTimer(TIMER_SETTLE);
  // Holding is cleared before the held packet is transmitted, so a later review cannot send it
  // twice.
  run_.Holding = false;
  Transmit(sendingKind_, run_.HeldPacket, run_.HeldLength, false);
}

}  // namespace flash
