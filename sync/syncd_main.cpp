// corvane-syncd: the farm's agent, in the foreground until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <string>

#include "sync/sync_agent.h"

namespace {
volatile bool stopRequested = false;
void Stop(int) { stopRequested = true; }
}  // namespace

int main(int argc, char** argv) {
  corvane::SyncSettings settings;
  std::string problem;
  if (!corvane::SyncSettings::FromCommandLine(argc, argv, &settings, &problem)) {
    std::fputs(problem.c_str(), stderr);
    return 2;
  }
  // Installed before the agent is built, so a signal during its construction is still seen by Run.
  // No SA_RESTART is set, so a blocking wait can return early with EINTR.
  struct sigaction action = {};
  action.sa_handler = Stop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // Writing to a closed pipe or socket then fails with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  corvane::SyncAgent agent(settings);
  return agent.Run(&stopRequested);
}
