// corvanectl: the command-line tool for scripts on the server itself. It
// reads its command line, finds the administration program, the invoking
// user and the configuration file, and runs the command through the JSON
// API that the program answers.
#include <cstdio>
#include <cstdlib>

#include "base/settings.h"
#include "ctl/api_call.h"
#include "ctl/command_line.h"
#include "ctl/commands.h"
#include "ctl/printing.h"
#include "ctl/surroundings.h"

int main(int argc, char** argv) {
  using namespace corvane;
  Invocation invocation;
  std::string problem;
  if (!ReadCommandLine(argc, argv, &invocation, &problem)) {
    std::fprintf(stderr, "corvanectl: %s\nTry corvanectl --help.\n", Printable(problem).c_str());
    return kExitUsage;
  }
  if (invocation.help) {
    PrintHelp(stdout, invocation.command);
    return kExitDone;
  }
  // Local files alone: no program, user or configuration is asked for.
  if (invocation.command->id == CommandId::kFarmNewKey) return RunFarmNewKey(invocation);
  CallSetting setting;
  setting.program = FindAdminProgram();
  if (setting.program.empty()) {
    std::fprintf(stderr,
                 "corvanectl: the administration program corvane-admin is neither beside "
                 "corvanectl nor where it is installed (CORVANE_ADMIN_PROGRAM names another)\n");
    return kExitRefused;
  }
  setting.user = InvokingUser();
  ChooseRolesFile();
  PrivateRegistry registry;
  if (!invocation.configPath.empty() && !registry.Make(invocation.configPath, &problem)) {
    std::fprintf(stderr, "corvanectl: %s\n", Printable(problem).c_str());
    return kExitRefused;
  }
  // The registry as the program will find it: the tool's settings (the
  // environment over the settings file), --config's own registry among
  // them. Their warnings are the program's to give.
  setting.registry = Settings::FromProcess(Settings::Warn::kNo).Text("CORVANE_REGISTRY");
  RunAsOwner(ConfigurationFile(invocation.configPath, setting.registry), &setting);
  registry.GiveTo(setting);
  return RunCommand(invocation, setting);
}
