// A version's way through the farm's waves. Every agent decides for itself
// from the same facts (the version record, the hosts' reports, the time and
// an operator's promote), so that no daemon of its own is needed; the tool
// shows the same decision over all the waves.
//
// An agent of wave k takes version v when one of these holds:
// - the record's soak is 0 (no waves), k is 0 (the canary), or an
//   operator promoted v;
// - every live host of the waves below k reports v applied (healthy), and
//   the last of them applied it at least the soak ago. A wave is a wave
//   number that some live host has: one whose hosts are all gone is not
//   waited for, and with no live host below k at all, k goes at once.
// A host of a wave below k that reports v failed (refused, reload-failed or
// rolled back) halts v for k, live or not: a canary that failed and then
// went away must not let the version through. A newer version starts again
// from wave 0; an operator's promote, or forgetting the host, lets v on.
#ifndef CORVANE_FARM_ROLLOUT_H_
#define CORVANE_FARM_ROLLOUT_H_

#include <string>
#include <vector>

#include "farm/farm_store.h"

namespace corvane {

struct RolloutInput {
  const FarmVersion* record;
  int wave;
  long long now;
  // The version an operator promoted (0: none).
  long long promoted;
  const std::vector<HostReport>* reports;
};

enum class RolloutStep { kApply, kWait, kHalt };

struct RolloutDecision {
  RolloutStep step;
  std::string reason;
  // When a wait ends if nothing changes (0: not known: it ends when a
  // report changes).
  long long readyAt;
};

// What the agent of `input.wave` does with `input.record`.
RolloutDecision DecideRollout(const RolloutInput& input);

// The rollout over all the waves, in one table.
enum class RolloutStateId { kRolling, kHalted, kDone };
struct RolloutStateName {
  RolloutStateId state;
  const char* name;
};
inline constexpr RolloutStateName kRolloutStates[] = {
    {RolloutStateId::kRolling, "rolling"},
    {RolloutStateId::kHalted, "halted"},
    {RolloutStateId::kDone, "done"},
};
static_assert(sizeof kRolloutStates / sizeof kRolloutStates[0] ==
                  static_cast<std::size_t>(RolloutStateId::kDone) + 1,
              "every rollout state has its name");
const char* RolloutStateText(RolloutStateId state);

// A wave's hosts: the live ones, and those gone that report the version
// failed; how many of them applied it, and how many failed it. The rest
// wait.
struct WaveProgress {
  int wave;
  int hosts;
  int applied;
  int failed;
};

struct Rollout {
  long long version;
  RolloutStateId state;
  // By wave number, only the waves that have hosts.
  std::vector<WaveProgress> waves;
  // When halted: the host that failed, its wave and its reason.
  std::string reason;
  // Since when the state holds (seconds): the record's time while
  // rolling, the failure's report when halted, the last apply when done.
  long long since;
};

// Done: every live host applied the version or failed it, and nothing
// halts it. Halted: a host failed it while the record has waves and no
// promote lets it on.
Rollout DescribeRollout(const FarmVersion& record, long long promoted,
                        const std::vector<HostReport>& reports, long long now);

}  // namespace corvane

#endif  // CORVANE_FARM_ROLLOUT_H_
