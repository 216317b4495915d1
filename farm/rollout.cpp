/*
 * Decides from the hosts' reports whether a wave may take a version, and sums up the same facts
 * for display. DecideRollout answers for one wave and DescribeRollout for all of them; both judge
 * a report through Failed and Applied and look for a stopping failure through Halting, so the two
 * views agree on what a failure is. Nothing is stored between calls: the answer follows from the
 * arguments alone, and the time is passed in.
 */
#include "farm/rollout.h"

#include <algorithm>

namespace corvane {

namespace {

// Matches failedVersion and not the version the host runs, so an old failure does not count
// against a newer version.
bool Failed(const HostReport& report, long long version) {
  return report.failedVersion == version &&
         (report.result == AgentResult::kRefused || report.result == AgentResult::kReloadFailed ||
          report.result == AgentResult::kRolledBack);
}

bool Applied(const HostReport& report, long long version) {
  return report.version == version && report.result == AgentResult::kApplied;
}

// The failure that halts `version` for the waves after it, from the lowest
// wave below `below` (then the first host by name); null when none.
const HostReport* Halting(const std::vector<HostReport>& reports, long long version, int below) {
  // Keeps the best candidate so far, so the order of the reports does not matter. With failures on
  // z (wave 1), m (wave 1) and a (wave 2) and `below` 3, the answer is m. Whether a host is alive
  // is not asked.
  const HostReport* first = nullptr;
  for (const HostReport& report : reports) {
    if (report.wave >= below || !Failed(report, version)) continue;
    if (first == nullptr || report.wave < first->wave ||
        (report.wave == first->wave && report.name < first->name)) {
      first = &report;
    }
  }
  return first;
}

std::string HaltReason(const HostReport& host, long long version) {
  std::string reason = "version " + std::to_string(version) + " failed on host " + host.name +
                       " (wave " + std::to_string(host.wave) + "): " + AgentResultText(host.result);
  if (!host.error.empty()) reason += ": " + host.error;
  return reason;
}

}  // namespace

// The order of the checks is the rule: a promote is seen before a failure and so overrides it, and
// a failure is seen before any wait. `record` is read at once, `reports` only for waves above 0.
RolloutDecision DecideRollout(const RolloutInput& input) {
  const FarmVersion& record = *input.record;
  const long long version = record.version;
  if (record.soak <= 0) return {RolloutStep::kApply, "no waves", 0};
  if (input.promoted == version) {
    return {RolloutStep::kApply, "version " + std::to_string(version) + " was promoted", 0};
  }
  if (input.wave <= 0) return {RolloutStep::kApply, "the canary's wave goes first", 0};
  if (const HostReport* failed = Halting(*input.reports, version, input.wave)) {
    return {RolloutStep::kHalt, HaltReason(*failed, version), 0};
  }
  long long last = 0;
  bool any = false;
  for (const HostReport& report : *input.reports) {
    if (!report.alive || report.wave >= input.wave) continue;
    any = true;
    // One live host that lags is enough to wait. No end can be computed for it, hence the 0.
    if (!Applied(report, version)) {
      return {RolloutStep::kWait,
              "host " + report.name + " (wave " + std::to_string(report.wave) +
                  ") has not applied version " + std::to_string(version) + " yet",
              0};
    }
    last = std::max(last, report.appliedTime);
  }
  if (!any) return {RolloutStep::kApply, "no earlier wave has a live host", 0};
  // The soak counts from the latest apply. With hosts that applied at 100 and 160 and a soak of
  // 600, readyAt is 760: at 759 the wave waits, at 760 it goes.
  const long long readyAt = last + record.soak;
  if (input.now >= readyAt) {
    return {RolloutStep::kApply, "the earlier waves ran it for the soak", 0};
  }
  return {RolloutStep::kWait,
          "the earlier waves run version " + std::to_string(version) + " until " +
              std::to_string(readyAt) + " (soak " + std::to_string(record.soak) + " s)",
          readyAt};
}

const char* RolloutStateText(RolloutStateId state) {
  for (const RolloutStateName& row : kRolloutStates) {
    if (row.state == state) return row.name;
  }
  // Reached only by a value outside the table.
  return "rolling";
}

Rollout DescribeRollout(const FarmVersion& record, long long promoted,
                        const std::vector<HostReport>& reports, long long now) {
  (void)now;
  const long long version = record.version;
  Rollout rollout{version, RolloutStateId::kRolling, {}, std::string(), record.time};
  WaveProgress waves[HostReport::kLastWave + 1];
  for (int i = 0; i <= HostReport::kLastWave; ++i) waves[i] = WaveProgress{i, 0, 0, 0};
  // Stays true when no host is counted, so such a version shows as done, since the record's time.
  bool allSettled = true;
  long long lastApplied = 0;
  for (const HostReport& report : reports) {
    const bool failed = Failed(report, version);
    // A host that is gone counts only if it failed the version, as it can still halt it.
    if (!report.alive && !failed) continue;
    // Clamped because it indexes `waves`: -1 counts in wave 0, and a number past kLastWave in
    // kLastWave.
    const int wave = std::min(std::max(report.wave, 0), HostReport::kLastWave);
    WaveProgress& progress = waves[wave];
    ++progress.hosts;
    if (failed) {
      ++progress.failed;
    } else if (Applied(report, version)) {
      ++progress.applied;
      lastApplied = std::max(lastApplied, report.appliedTime);
    } else {
      // Neither applied nor failed: the host is still to come. A failed host counts as settled, so
      // a promoted version can be done with failures in it.
      allSettled = false;
    }
  }
  for (const WaveProgress& progress : waves) {
    if (progress.hosts > 0) rollout.waves.push_back(progress);
  }
  // The same exemptions as in DecideRollout, no soak or a promote. The bound takes in kLastWave,
  // so a failure in the last wave shows as halted too.
  const HostReport* failed = record.soak > 0 && promoted != version
                                 ? Halting(reports, version, HostReport::kLastWave + 1)
                                 : nullptr;
  if (failed != nullptr) {
    rollout.state = RolloutStateId::kHalted;
    rollout.reason = HaltReason(*failed, version);
    rollout.since = failed->time;
  } else if (allSettled) {
    rollout.state = RolloutStateId::kDone;
    // Stays at the record's time when no host reports an apply time.
    if (lastApplied > 0) rollout.since = lastApplied;
  }
  return rollout;
}

}  // namespace corvane
