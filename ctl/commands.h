// corvanectl's commands: each a read of the JSON API, or a change sent with
// the entity tag of a read made just before it.
#ifndef CORVANE_CTL_COMMANDS_H_
#define CORVANE_CTL_COMMANDS_H_

#include "ctl/api_call.h"
#include "ctl/command_line.h"

namespace corvane {

// Exit statuses.
constexpr int kExitDone = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

// How often a change is read and sent again when another change came
// between its read and its write (a 412).
constexpr int kMostResends = 5;

// Runs the command `invocation` names through the program of `setting`;
// answers the exit status.
int RunCommand(const Invocation& invocation, const CallSetting& setting);

// farm new-key: acts on local files alone, without the program or a
// configuration.
int RunFarmNewKey(const Invocation& invocation);

}  // namespace corvane

#endif  // CORVANE_CTL_COMMANDS_H_
