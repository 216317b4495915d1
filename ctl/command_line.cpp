/*
 * Turns argv into an Invocation and prints the help, both from the same tables of commands and
 * options. ReadCommandLine walks the words once: plain words are collected, options go through
 * ReadOption to StoreOption. Then it finds the command by its first one or two words, and
 * CheckArguments compares what was collected with the command's row. Options are therefore known
 * by name before the command is, and whether they belong to it is settled at the end, which lets
 * them stand before or after it. Failures come back as false with a message in problem; nothing is
 * printed while parsing.
 */
#include "ctl/command_line.h"

#include <cstring>

namespace corvane {

namespace {

// One table serves both parsing and help: ReadOption demands a value exactly when the value's name
// is not null, and PrintOption shows that name. Giving a flag a value name therefore changes how
// the command line is read.
struct OptionSpec {
  const char* name;
  const char* value;  // the value's name in the help; null for a flag
  const char* help;
};

// Every option of every command; a command names the ones it takes.
constexpr OptionSpec kOptions[] = {
    {"find", "TEXT", "only the sites whose key holds TEXT (letters in either case)"},
    {"offset", "N", "leave out the first N"},
    {"limit", "N", "at most N"},
    {"url", "URL", "the URL part: the host name, with a path after it when the filter wants one"},
    {"port", "PORT", "the port, 1 to 65535 (a new site or mirror: 80)"},
    {"weight", "WEIGHT", "the mirror's share of the requests"},
    {"disabled", nullptr, "disabled: not redirected to (the whole filter, for set-general)"},
    {"enabled", nullptr, "enabled again"},
    {"log-file", "PATH", "the filter's log file"},
    {"all-disabled-page", "PATH", "the page answered when every mirror of a site is disabled"},
    {"file", "FILE", "the configuration to apply, as export writes it (-f; - for standard input)"},
    {"prune", nullptr, "remove the sites that the file does not list"},
    {"dry-run", nullptr, "show what would change, and change nothing"},
};

// The options every command takes.
constexpr OptionSpec kGlobalOptions[] = {
    {"config", "PATH", "work on the configuration file PATH instead of the one the registry names"},
    {"json", nullptr, "print the API's JSON answer as it is, for scripts"},
    {"wait", "SECONDS",
     "how long to keep trying while another change holds the configuration (default 60)"},
    {"help", nullptr, "this help; after a command, the command's"},
};

// Compares whole names, given without their dashes. Answers a pointer into the constant table,
// which stays valid for the program's life, or null when the name is not there.
const OptionSpec* FindOption(const OptionSpec* table, std::size_t count, const std::string& name) {
  for (std::size_t i = 0; i < count; ++i) {
    if (name == table[i].name) return &table[i];
  }
  return nullptr;
}

// Blanks are put around both sides so that whole names match. For add-site the list becomes " port
// disabled ": " port " is found in it, while " able " is not, although "disabled" ends that way.
bool CommandTakes(const CommandSpec& command, const std::string& option) {
  const std::string list = std::string(" ") + command.options + " ";
  return list.find(" " + option + " ") != std::string::npos;
}

// The name of a two-word command holds its blank, as in "farm publish", so the caller joins the
// words with one blank before asking. The pointer goes into the static table and stays valid.
const CommandSpec* FindCommand(const std::string& name) {
  for (const CommandSpec& command : Commands()) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

void PrintOption(std::FILE* out, const OptionSpec& option) {
  std::string left = std::string("--") + option.name;
  if (option.value != nullptr) left += std::string(" ") + option.value;
  // The left column is padded to 26 characters. The widest entry, "--all-disabled-page PATH",
  // takes 24; a longer one would push its help text to the right.
  std::fprintf(out, "    %-26s %s\n", left.c_str(), option.help);
}

// The synopsis of `command`: its name, arguments and options.
std::string Synopsis(const CommandSpec& command) {
  // The add-site row gives "add-site URL [--port PORT] [--disabled]". PrintHelp, PrintCommandHelp
  // and the usage errors of CheckArguments all use this line, so they agree on what a command
  // takes.
  std::string line = command.name;
  if (command.arguments[0] != '\0') line += std::string(" ") + command.arguments;
  std::string options = command.options;
  // Walks the names between single blanks. An empty list never enters the loop, and the last name
  // ends at the end of the text.
  for (std::size_t at = 0; at < options.size();) {
    std::size_t end = options.find(' ', at);
    if (end == std::string::npos) end = options.size();
    const OptionSpec* option =
        FindOption(kOptions, sizeof kOptions / sizeof kOptions[0], options.substr(at, end - at));
    // A name that the table lacks is left out here, whereas PrintCommandHelp needs each name to be
    // found.
    if (option != nullptr) {
      line += std::string(" [--") + option->name;
      if (option->value != nullptr) line += std::string(" ") + option->value;
      line += "]";
    }
    at = end + 1;
  }
  return line;
}

}  // namespace

// The one list that finding, checking and printing commands all read. It is built at the first
// call and not changed afterwards, so the pointers FindCommand hands out, such as the one kept in
// an Invocation, stay valid.
const std::vector<CommandSpec>& Commands() {
  // Each row gives the id, the name, the arguments as help shows them, how many there are, the
  // options, the summary, the description and an example. The count must agree with the argument
  // text, since CheckArguments tests the count and prints the text. Options are names from
  // kOptions with one blank between them. Descriptions break their lines without indenting, which
  // PrintCommandHelp does. The general help lists the commands in the order of the rows.
  static const std::vector<CommandSpec> kCommands = {
      {CommandId::kListSites, "list-sites", "", 0, "find offset limit", "list the sites",
       "Lists the sites with their port, state and mirrors, every site unless --offset or\n"
       "--limit asks for a part (the API is asked a thousand at a time; a change made\n"
       "meanwhile starts the list again).",
       "corvanectl list-sites --find shop"},
      {CommandId::kShowSite, "show-site", "SITE", 1, "", "show a site and its mirrors",
       "Shows the site whose key is SITE: its URL part, port and state, and each mirror's\n"
       "key, URL part, port, weight, state and whether the filter found it responding.",
       "corvanectl show-site 'shop.test|8080'"},
      {CommandId::kShowConfig, "show-config", "", 0, "", "show the whole configuration",
       "Shows the general options and every site with its mirrors.",
       "corvanectl --json show-config > backup.json"},
      {CommandId::kShowGeneral, "show-general", "", 0, "", "show the general options",
       "Shows whether the whole filter is disabled, its log file, and the page answered\n"
       "when every mirror of a site is disabled.",
       "corvanectl show-general"},
      {CommandId::kAddSite, "add-site", "URL", 1, "port disabled", "add a site",
       "Adds the site URL (a host name, with a path when the filter wants one) on port\n"
       "80 or --port, enabled unless --disabled. A host name in another script is stored\n"
       "in its ASCII form, as the pages store it.",
       "corvanectl add-site shop.test --port 8080"},
      {CommandId::kChangeSite, "change-site", "SITE", 1, "url port disabled enabled",
       "change a site's URL part, port or state",
       "Changes what the options give of the site SITE and keeps the rest; a new URL part\n"
       "or port gives the site a new key. At least one option.",
       "corvanectl change-site shop.test --disabled"},
      {CommandId::kRemoveSite, "remove-site", "SITE", 1, "", "remove a site and its mirrors",
       "Removes the site SITE with all its mirrors. The change history keeps them: undo\n"
       "brings them back.",
       "corvanectl remove-site 'shop.test|8080'"},
      {CommandId::kAddMirror, "add-mirror", "SITE URL", 2, "port weight disabled",
       "add a mirror to a site",
       "Adds the mirror URL on port 80 or --port to the site SITE, with --weight or the\n"
       "pages' default weight, enabled unless --disabled.",
       "corvanectl add-mirror shop.test m1.shop.test --weight 3"},
      {CommandId::kChangeMirror, "change-mirror", "SITE MIRROR", 2,
       "url port weight disabled enabled", "change a mirror's URL part, port, weight or state",
       "Changes what the options give of the mirror MIRROR of the site SITE and keeps the\n"
       "rest. At least one option.",
       "corvanectl change-mirror shop.test m1.shop.test --disabled"},
      {CommandId::kRemoveMirror, "remove-mirror", "SITE MIRROR", 2, "",
       "remove a mirror from a site", "Removes the mirror MIRROR of the site SITE.",
       "corvanectl remove-mirror shop.test m1.shop.test"},
      {CommandId::kSetGeneral, "set-general", "", 0, "disabled enabled log-file all-disabled-page",
       "set the general options",
       "Sets what the options give of the general options and keeps the rest: --disabled\n"
       "disables the whole filter, --enabled enables it. At least one option.",
       "corvanectl set-general --log-file /var/log/corvane/redirect.log"},
      {CommandId::kHistory, "history", "", 0, "offset limit",
       "list the recorded versions, newest first",
       "Lists the versions of the change history: number, time (UTC), user, where the\n"
       "change came from, and what it changed; the newest 50 unless --offset or --limit\n"
       "(at most 100) asks for others.",
       "corvanectl history --limit 5"},
      {CommandId::kShowVersion, "show-version", "N", 1, "", "show what version N changed",
       "Shows version N of the change history and how it differs from the version before.",
       "corvanectl show-version 12"},
      {CommandId::kRestore, "restore", "N", 1, "", "make version N the configuration again",
       "Writes the configuration as version N recorded it, as a new version; the versions\n"
       "in between stay in the history.",
       "corvanectl restore 11"},
      {CommandId::kUndo, "undo", "", 0, "", "undo the newest version",
       "Takes back the newest change, and only it: what it touched goes back to what it\n"
       "was before. When another change is recorded between the look at the history and\n"
       "the undo, it is refused: nothing but the change that was newest is ever undone.",
       "corvanectl undo"},
      {CommandId::kExport, "export", "", 0, "", "print the whole configuration as JSON",
       "Prints the general options and every site with its mirrors as the API's JSON,\n"
       "indented, to keep in a file under version control; apply makes the configuration\n"
       "equal to such a file. With --json, on one line as the API answers it.",
       "corvanectl export > corvane.json"},
      {CommandId::kApply, "apply", "", 0, "file prune dry-run",
       "make the configuration equal to a file, as one version",
       "Makes the configuration equal to the JSON file --file (-f) names, as export\n"
       "writes it: the general options it gives, the sites it lists and their mirrors,\n"
       "all in one version, or nothing when any part is refused. Sites are known by\n"
       "their key, else by URL part and port; sites it does not list stay unless\n"
       "--prune. --dry-run shows the difference, in the terms of show-version, and\n"
       "changes nothing. A file that matches already changes nothing and records no\n"
       "version (\"nothing to change\").",
       "corvanectl apply -f corvane.json --dry-run"},
      {CommandId::kFarm, "farm", "", 0, "", "show which farm host runs which version",
       "Shows the farm's current version and every filter host's name, applied version,\n"
       "state (in-step, behind, drifted, refused, reload-failed, empty or offline), when\n"
       "it was last seen and its last error (a failed reload: the command's exit status\n"
       "and the first line of its error output). A farm that holds no version says so,\n"
       "and that farm publish fills it. Needs a farm: CORVANE_FARM and\n"
       "CORVANE_ETCD_ENDPOINTS.",
       "corvanectl farm"},
      {CommandId::kFarmPublish, "farm publish", "", 0, "",
       "publish the configuration file as the farm's version",
       "Publishes the configuration file as it is as the farm's next version, recorded\n"
       "as a version of the change history: how a new farm gets its first version, how\n"
       "a farm is refilled after its etcd was rebuilt empty, and how one whose current\n"
       "record or chunks are damaged is repaired. Administrators only.",
       "corvanectl farm publish"},
      {CommandId::kFarmForget, "farm forget", "HOST", 1, "",
       "remove a host that is gone from the farm's list",
       "Removes the filter host HOST from the farm's hosts, once its agent is stopped for\n"
       "good (a host whose agent still reports is refused). Administrators only.",
       "corvanectl farm forget old-filter-3"},
      {CommandId::kFarmNewKey, "farm new-key", "DIR", 1, "",
       "make the key pair that signs the farm's versions",
       "Makes a new Ed25519 key pair in the directory DIR: farm.key, the secret key\n"
       "(mode 0600), for the tool's CORVANE_FARM_SIGNING_KEY, and farm.pub, its public\n"
       "key, for the agents' CORVANE_SYNC_TRUSTED_KEYS. An existing key is never written\n"
       "over: either file there refuses the command. The files are made by whoever runs\n"
       "it, so an administrator runs it as root, in a directory only root may read; the\n"
       "key signs nothing until the settings file names it. Needs no farm.",
       "corvanectl farm new-key /etc/corvane"},
      {CommandId::kBackup, "backup", "FILE", 1, "",
       "write the registry's value, the file, its history and the settings to FILE",
       "Writes one tar archive, readable by root alone: the registry's value, the\n"
       "configuration file, every file of its change history and the settings file\n"
       "($CORVANE_SETTINGS, else /etc/corvane/corvane.conf, when it exists), read while\n"
       "no change can be saved. restore-backup puts them back.",
       "corvanectl backup /var/backups/corvane.tar"},
      {CommandId::kRestoreBackup, "restore-backup", "FILE", 1, "",
       "put a backup back: whole on a new machine, else as a new version",
       "Where the configuration file does not exist (a new machine, an empty registry),\n"
       "puts the file, its history and the registry's value back byte for byte, as the\n"
       "owner of the file's directory: an administrator's change. Where it exists, the\n"
       "backup's configuration comes back as one new version, as apply --prune makes it:\n"
       "recorded and audited, the history kept. The settings file comes back only where\n"
       "there is none.",
       "corvanectl restore-backup /var/backups/corvane.tar"},
  };
  return kCommands;
}

// Digits only: "007" passes, while an empty text, "-1", "+5" and "1.5" do not. Up to 15 digits are
// taken, and the largest such number, 999999999999999, fits a long long, so a caller can convert
// it without overflow.
bool IsWholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 15) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

namespace {

// Stores option `name` (without its dashes) with `value`; false with
// `problem` when it cannot be.
bool StoreOption(const std::string& name, const std::string& value, Invocation* invocation,
                 std::string* problem) {
  // The global options have fields of their own in the Invocation and never enter its options map.
  // CheckArguments therefore neither looks for them in the command's list nor counts them as a
  // change. Given twice, the later one wins.
  if (name == "help") {
    invocation->help = true;
  } else if (name == "json") {
    invocation->json = true;
  } else if (name == "config") {
    if (value.empty()) {
      *problem = "--config needs a path";
      return false;
    }
    invocation->configPath = value;
  } else if (name == "wait") {
    // Six digits at most, so 999999 is the longest wait, and std::stoi cannot run out of an int's
    // range.
    if (!IsWholeNumber(value) || value.size() > 6) {
      *problem = "--wait takes a number of seconds";
      return false;
    }
    invocation->waitSeconds = std::stoi(value);
  } else if (invocation->options.count(name) != 0) {
    *problem = "--" + name + " is given twice";
    return false;
  } else {
    // A flag is stored with an empty value; its presence in the map is what counts.
    invocation->options[name] = value;
  }
  return true;
}

// Reads the option argv[*i], "--name", "--name=value" or "--name value"
// (then *i moves past the value); false with `problem` when it is none.
bool ReadOption(int argc, char** argv, int* i, Invocation* invocation, std::string* problem) {
  const std::string word = argv[*i];
  // Words with a single dash come here too, unless ReadCommandLine took them as -h or -f, and are
  // refused: there are no other short options and no joined ones such as -fFILE.
  if (word.compare(0, 2, "--") != 0) {
    *problem = "unknown option " + word;
    return false;
  }
  std::string name = word.substr(2);
  std::string value;
  // Split at the first equals sign, so the value may hold more of them: "--url=a.test/?x=1" gives
  // the name "url" and the value "a.test/?x=1".
  const std::size_t equals = name.find('=');
  // Kept apart from the value, which may be empty: "--find=" gives an empty text, while "--find"
  // alone takes the next word.
  const bool hasValue = equals != std::string::npos;
  if (hasValue) {
    value = name.substr(equals + 1);
    name.erase(equals);
  }
  const OptionSpec* option =
      FindOption(kGlobalOptions, sizeof kGlobalOptions / sizeof kGlobalOptions[0], name);
  // The global table is asked first, so a command's option must not bear a global option's name:
  // it would never be reached.
  if (option == nullptr) option = FindOption(kOptions, sizeof kOptions / sizeof kOptions[0], name);
  if (option == nullptr) {
    *problem = "unknown option --" + name;
    return false;
  }
  // "--json=yes" is refused instead of having its value dropped, which would turn "--json=no" into
  // its opposite.
  if (option->value == nullptr && hasValue) {
    *problem = "--" + name + " takes no value";
    return false;
  }
  if (option->value != nullptr && !hasValue) {
    if (*i + 1 >= argc) {
      *problem = "--" + name + " needs a value: --" + name + " " + option->value;
      return false;
    }
    // The next word is the value whatever it looks like, so "--file -" works, and "--find --json"
    // searches for the text "--json". Moving *i keeps the caller's loop from reading that word
    // again.
    value = argv[++*i];
  }
  return StoreOption(name, value, invocation, problem);
}

// Checks the command's arguments and options against what it takes; false
// with `problem` when they do not fit.
bool CheckArguments(const Invocation& invocation, std::string* problem) {
  // The command must have been found already; ReadCommandLine calls this only then. The first
  // mismatch ends the check, and later tests build on earlier ones. The values of --port, --weight
  // and --url are not looked at here.
  const CommandSpec& command = *invocation.command;
  if (static_cast<int>(invocation.arguments.size()) != command.argumentCount) {
    *problem = std::string(command.name) + " takes " +
               (command.argumentCount == 0 ? std::string("no arguments")
                                           : std::string(command.arguments)) +
               ": corvanectl " + Synopsis(command);
    return false;
  }
  // ReadOption accepted every name in the table. Here those that do not belong to this command are
  // refused, so "list-sites --port 80" fails although --port exists.
  for (const auto& option : invocation.options) {
    if (!CommandTakes(command, option.first)) {
      *problem = std::string(command.name) + " takes no --" + option.first;
      return false;
    }
  }
  if (invocation.options.count("disabled") != 0 && invocation.options.count("enabled") != 0) {
    *problem = "--disabled and --enabled contradict each other";
    return false;
  }
  // These commands change just what their options give, so without one there is nothing to send.
  // Global options do not count: "change-site shop.test --json" is still refused, because --json
  // is not in the map.
  const bool changes = command.id == CommandId::kChangeSite ||
                       command.id == CommandId::kChangeMirror ||
                       command.id == CommandId::kSetGeneral;
  if (changes && invocation.options.empty()) {
    *problem =
        std::string(command.name) + " needs at least one option: corvanectl " + Synopsis(command);
    return false;
  }
  if (command.id == CommandId::kApply && invocation.options.count("file") == 0) {
    *problem = "apply needs the file to apply: corvanectl " + Synopsis(command);
    return false;
  }
  // A part of a list is a count: none of it is no list, and the API's own
  // bounds (a page's most) are left to it.
  for (const char* name : {"offset", "limit"}) {
    const auto found = invocation.options.find(name);
    if (found == invocation.options.end()) continue;
    // Both tests bound the text before std::stoll sees it on the next line, which runs only when
    // counted is true. Letters or an overlong number therefore end in a message and not in an
    // exception.
    const bool counted = IsWholeNumber(found->second) && found->second.size() <= 12;
    // The limit is compared as a number, so "000" is refused like "0". An offset of 0 is accepted
    // and leaves nothing out.
    if (!counted || (std::string(name) == "limit" && std::stoll(found->second) == 0)) {
      *problem = std::string("--") + name + " takes a whole number" +
                 (std::string(name) == "limit" ? " from 1 on" : "");
      return false;
    }
  }
  const bool numbered = command.id == CommandId::kShowVersion || command.id == CommandId::kRestore;
  // The first argument exists here: both commands take exactly one, and the count was checked at
  // the top.
  if (numbered && !IsWholeNumber(invocation.arguments[0])) {
    *problem = "N is a version number, as history lists them";
    return false;
  }
  return true;
}

}  // namespace

// Reads the words, finds the command, then checks the two against each other. On false, problem
// holds the message, and the Invocation may be partly filled.
bool ReadCommandLine(int argc, char** argv, Invocation* invocation, std::string* problem) {
  std::vector<std::string> words;
  bool optionsEnded = false;
  // argv[0] is the program's name and is left aside.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // A lone "-" is shorter than two characters and counts as a plain word, as does an empty one.
    // After "--" every word is plain, so an argument that begins with a dash can be given there.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      words.push_back(word);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (word == "-h") {
      invocation->help = true;
    } else if (word == "-f") {
      // The usual short form of --file.
      if (i + 1 >= argc) {
        *problem = "-f needs a value: -f FILE";
        return false;
      }
      // Stored under the long name, so the rest of the code knows nothing of the short form. The
      // following word is taken as it is, which lets "-f -" through.
      if (!StoreOption("file", argv[++i], invocation, problem)) return false;
    } else if (!ReadOption(argc, argv, &i, invocation, problem)) {
      return false;
    }
  }
  if (words.empty()) {
    // "corvanectl --help" names no command. This returns before command is set, so the caller's
    // starting value stays, and PrintHelp shows the general help when given null.
    if (invocation->help) return true;
    *problem = "a command is missing";
    return false;
  }
  // A command of two words ("farm publish") before one of the first alone.
  std::size_t named = 1;
  invocation->command = nullptr;
  // The longer name is tried first, because "farm" is a command too: otherwise "farm publish"
  // would be read as farm with an argument it does not take. Options were taken out before, so
  // "farm --json publish" is found as well.
  if (words.size() >= 2) invocation->command = FindCommand(words[0] + " " + words[1]);
  if (invocation->command != nullptr) {
    // "farm forget old-filter-3" has two words for the name, so the arguments begin at the third
    // and hold just the host.
    named = 2;
  } else {
    invocation->command = FindCommand(words[0]);
  }
  if (invocation->command == nullptr) {
    *problem = "there is no command " + words[0];
    return false;
  }
  // Help is answered before the arguments are checked, so "add-site --help" works without a URL.
  // Faulty options have been refused in the loop above all the same.
  if (invocation->help) return true;
  invocation->arguments.assign(words.begin() + static_cast<std::ptrdiff_t>(named), words.end());
  return CheckArguments(*invocation, problem);
}

namespace {

// The tool's help around its lists of commands and options.
constexpr char kToolHelpHead[] =
    "NAME\n"
    "    corvanectl - change the Corvane filter's configuration from scripts\n"
    "\n"
    "SYNOPSIS\n"
    "    corvanectl [--config PATH] [--json] [--wait SECONDS] COMMAND [ARGUMENTS] [OPTIONS]\n"
    "    corvanectl COMMAND --help\n"
    "\n"
    "DESCRIPTION\n"
    "    corvanectl lists, shows, adds, changes and removes the redirected sites and\n"
    "    their mirror servers, sets the general options, shows the change history and\n"
    "    restores a version, on the server where the administration tool runs.\n"
    "\n"
    "    Each command is a call of the tool's JSON API, answered by the administration\n"
    "    program itself (corvane-admin, found beside corvanectl or where the package\n"
    "    installs it): a change passes the checks of the pages with their messages,\n"
    "    waits for the same lock, is recorded as a version of the change history with\n"
    "    the invoking user, written to the audit log, and runs the command after saving.\n"
    "    A change is sent with the version it was read at; when another change comes\n"
    "    between, it is read again and sent again (undo excepted).\n"
    "\n"
    "    The configuration file is the one the registry names, as for the program\n"
    "    (CORVANE_REGISTRY), or the one --config names. Run as root, corvanectl makes\n"
    "    the change as the owner of the configuration file, so that every file it\n"
    "    writes stays the web server's.\n"
    "\n"
    "    Sites and mirrors are named by their keys, as list-sites and show-site show\n"
    "    them: the URL part, with the port joined in by \"|\" when it is not 80\n"
    "    (shop.test|8080). Quote a key with \"|\" in a shell.\n"
    "\n"
    "COMMANDS\n";
// Goes straight after the list of global options, so its first line still belongs to that section
// of the help. It is printed with fputs, not as a format, so a percent sign in it would need no
// doubling.
constexpr char kToolHelpTail[] =
    "    Options may come before or after the command; \"--\" ends them.\n"
    "\n"
    "EXIT STATUS\n"
    "    0   done\n"
    "    1   refused, or the configuration could not be read: the message is on\n"
    "        standard error (with --json, the problem's JSON is on standard output);\n"
    "        nothing was changed\n"
    "    2   usage error: the command line does not fit; nothing was done\n"
    "\n"
    "ENVIRONMENT\n"
    "    SUDO_USER        the user the change is recorded for, whose role the roles file\n"
    "                     gives; without it, the login name (root itself: administrator)\n"
    "    CORVANE_ROLES    the roles file; run through sudo without it, /etc/corvane/roles\n"
    "    CORVANE_REGISTRY, CORVANE_HISTORY_VERSIONS, CORVANE_HISTORY_MB,\n"
    "    CORVANE_AFTER_SAVE and what its command reads\n"
    "                     passed on to the program: set them as the web server sets them\n"
    "    CORVANE_ADMIN_PROGRAM\n"
    "                     the administration program to run instead of the one found\n"
    "\n"
    "EXAMPLES\n"
    "    corvanectl add-site shop.test\n"
    "    corvanectl add-mirror shop.test m1.shop.test --weight 2\n"
    "    corvanectl add-mirror shop.test m2.shop.test --port 8080\n"
    "    corvanectl change-mirror shop.test 'm2.shop.test|8080' --disabled\n"
    "    corvanectl undo\n"
    "\n"
    "See corvanectl(8).\n";

// The help of one command, made wholly from its row and the option table, so a new row needs no
// code here. The command must not be null; PrintHelp sees to that.
void PrintCommandHelp(std::FILE* out, const CommandSpec* command) {
  std::fprintf(out, "NAME\n    corvanectl %s - %s\n\n", command->name, command->summary);
  std::fprintf(out, "SYNOPSIS\n    corvanectl [--config PATH] [--json] [--wait SECONDS] %s\n\n",
               Synopsis(*command).c_str());
  std::string description = command->description;
  // Indents the description's further lines. Each newline grows into five characters, the newline
  // and four blanks, and the search goes on five further, behind them. Going on from the same
  // place would find the same newline again and never end.
  for (std::size_t at = 0; (at = description.find('\n', at)) != std::string::npos; at += 5) {
    description.replace(at, 1, "\n    ");
  }
  std::fprintf(out, "DESCRIPTION\n    %s\n\n", description.c_str());
  // A command without options of its own gets no such section; the global ones stand in the
  // synopsis line above.
  if (command->options[0] != '\0') {
    std::fprintf(out, "OPTIONS\n");
    std::string options = command->options;
    for (std::size_t at = 0; at < options.size();) {
      std::size_t end = options.find(' ', at);
      if (end == std::string::npos) end = options.size();
      // The result is used without a test for null, so each name in a command's row must be in
      // kOptions, with no double blank between names. A misspelt one would show up here, when that
      // command's help is printed.
      PrintOption(out, *FindOption(kOptions, sizeof kOptions / sizeof kOptions[0],
                                   options.substr(at, end - at)));
      at = end + 1;
    }
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "EXAMPLE\n    %s\n\nSee corvanectl --help, and corvanectl(8).\n",
               command->example);
}

}  // namespace

// With a command, prints that command's help alone; with null, the general help, where the
// commands come from the table between the two fixed texts. The caller chooses the stream, so the
// same text can serve a request for help or a usage error.
void PrintHelp(std::FILE* out, const CommandSpec* command) {
  if (command != nullptr) {
    PrintCommandHelp(out, command);
    return;
  }
  std::fputs(kToolHelpHead, out);
  for (const CommandSpec& each : Commands()) {
    std::fprintf(out, "    %s\n        %s\n", Synopsis(each).c_str(), each.summary);
  }
  std::fputs("\nOPTIONS\n", out);
  // Global options alone are explained here. The commands' own appear in the synopsis lines above
  // and are explained in each command's help.
  for (const OptionSpec& option : kGlobalOptions) PrintOption(out, option);
  std::fputs(kToolHelpTail, out);
}

}  // namespace corvane
