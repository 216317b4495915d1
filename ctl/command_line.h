// corvanectl's command line: the table of its commands with their
// arguments, options and help, and the reading of argv against it. A
// command line that does not fit the table is a usage error (exit status
// 2); what the arguments say is the API's to judge.
#ifndef CORVANE_CTL_COMMAND_LINE_H_
#define CORVANE_CTL_COMMAND_LINE_H_

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace corvane {

enum class CommandId {
  kListSites,
  kShowSite,
  kShowConfig,
  kShowGeneral,
  kAddSite,
  kChangeSite,
  kRemoveSite,
  kAddMirror,
  kChangeMirror,
  kRemoveMirror,
  kSetGeneral,
  kHistory,
  kShowVersion,
  kRestore,
  kUndo,
  kExport,
  kApply,
  kFarm,
  kFarmPublish,
  kFarmForget,
  kFarmNewKey,
  kBackup,
  kRestoreBackup,
};

struct CommandSpec {
  CommandId id;
  const char* name;
  const char* arguments;  // the positional arguments, as the synopsis names them
  int argumentCount;
  const char* options;  // the command's own options, blank-separated, without "--"
  const char* summary;  // one line
  const char* description;
  const char* example;
};

// Every command, in the order of the help.
const std::vector<CommandSpec>& Commands();

// What the command line asks for.
struct Invocation {
  const CommandSpec* command = nullptr;  // null: --help without a command
  std::vector<std::string> arguments;
  std::map<std::string, std::string> options;  // name (without "--") to value ("" for a flag)
  std::string configPath;                      // --config
  bool json = false;                           // --json
  int waitSeconds = 60;                        // --wait
  bool help = false;                           // --help
};

// Reads argv; false with the reason in `problem` for a usage error.
bool ReadCommandLine(int argc, char** argv, Invocation* invocation, std::string* problem);

// True when `text` is a whole number of at most 15 digits.
bool IsWholeNumber(const std::string& text);

// The help: the tool's (`command` null), or one command's.
void PrintHelp(std::FILE* out, const CommandSpec* command);

}  // namespace corvane

#endif  // CORVANE_CTL_COMMAND_LINE_H_
