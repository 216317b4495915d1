/*
 * Settles what a corvanectl run works with: the program to start, the invoking user, the roles
 * setting, the configuration file and the user to run as. RunAsOwner stores a uid, gid and name in
 * a CallSetting; PrivateRegistry::GiveTo and UnreadableExplained read them back, so both belong
 * after it. A uid of -1 there means that no other user was chosen. PrivateRegistry::Make and
 * ChooseRolesFile pass their results on through environment variables of this process, which
 * therefore have to be set before anything reads them. The helpers at the top judge permissions
 * from mode bits for a user who need not be the one running this process.
 */
#include "ctl/surroundings.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "edit/registry_key.h"
#include "base/text_functions.h"

#ifndef CORVANE_CTL_INSTALLED_PROGRAM
// Appended to this executable's directory: from /usr/bin/ it leads to
// /usr/lib/cgi-bin/corvane-admin. A build with another layout can define its own path.
#define CORVANE_CTL_INSTALLED_PROGRAM "../lib/cgi-bin/corvane-admin"
#endif

namespace corvane {

namespace {

constexpr char kProgramName[] = "corvane-admin";

// The regular-file test matters because access() with X_OK also succeeds on a directory that can
// be searched.
bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// The directory of this executable, with its final "/".
std::string OwnDirectory() {
  char buffer[4096];
  // readlink writes no terminating NUL, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  std::string path(buffer, static_cast<std::size_t>(n));
  // Keeping the slash lets callers append a file name directly: /opt/bin/corvanectl gives
  // /opt/bin/.
  return path.substr(0, path.rfind('/') + 1);
}

// `path` made absolute against the working directory.
std::string Absolute(const std::string& path) {
  // An empty path stays empty rather than turning into the working directory, since callers take
  // empty to mean that no file is named.
  if (path.empty() || path[0] == '/') return path;
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) return path;
  return std::string(buffer) + "/" + path;
}

// The registry's directories from the top, as RegistryKey lays them out.
std::string KeyDirectory(const std::string& registry) {
  // The backslashes between the key's levels become slashes, so that each level is one directory.
  std::string directory = registry + "/HKEY_LOCAL_MACHINE/" + kRegistryKeyPath;
  for (char& c : directory) {
    if (c == '\\') c = '/';
  }
  return directory;
}

// A user as the file system sees it: ids and groups, and a name to tell.
struct Who {
  uid_t uid;
  // Holds the primary group as well as the supplementary ones, because Grants looks nowhere else
  // for a group.
  std::vector<gid_t> groups;
  std::string name;
};

// Describes the user the program will run as: the one chosen in the setting, else this process's
// effective user.
Who WhoRuns(const CallSetting& setting) {
  Who who;
  if (setting.uid != static_cast<uid_t>(-1)) {
    who.uid = setting.uid;
    who.name = setting.userName;
    who.groups.push_back(setting.gid);
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (!who.name.empty() &&
        getgrouplist(who.name.c_str(), setting.gid, groups.data(), &count) >= 0) {
      // getgrouplist has set count to the number of groups it stored, the primary one among them,
      // so this replaces the single gid pushed above.
      who.groups.assign(groups.begin(), groups.begin() + count);
    }
  } else {
    who.uid = geteuid();
    who.groups.push_back(getegid());
    // The first call only asks for the number of groups. The effective group is added separately
    // because POSIX does not promise that getgroups lists it; a duplicate does no harm in Grants.
    const int count = getgroups(0, nullptr);
    if (count > 0) {
      std::vector<gid_t> groups(static_cast<std::size_t>(count));
      const int got = getgroups(count, groups.data());
      if (got > 0) who.groups.insert(who.groups.end(), groups.begin(), groups.begin() + got);
    }
    const passwd* entry = getpwuid(who.uid);
    if (entry != nullptr && entry->pw_name != nullptr) who.name = entry->pw_name;
  }
  if (who.name.empty()) who.name = "uid " + std::to_string(static_cast<long>(who.uid));
  return who;
}

// True when `info`'s mode grants `who` the permission `bit` (4 read, 1
// search) through its owner, group or other bits; root has them all.
bool Grants(const struct stat& info, const Who& who, unsigned bit) {
  if (who.uid == 0) return true;
  // The first class that matches decides alone, as in the kernel. With mode 704, a group member
  // asking to read (4 << 3 is 040) is refused, although the bits for others would allow it.
  if (info.st_uid == who.uid) return (info.st_mode & (bit << 6)) != 0;
  for (const gid_t group : who.groups) {
    if (info.st_gid == group) return (info.st_mode & (bit << 3)) != 0;
  }
  return (info.st_mode & bit) != 0;
}

// "owner:group, mode 750" of `info`.
std::string OwnerAndMode(const struct stat& info) {
  const passwd* owner = getpwuid(info.st_uid);
  const group* grp = getgrgid(info.st_gid);
  char mode[8];
  // The mask drops the file type and keeps the permission and set-id bits: 0100640 is shown as
  // 640.
  std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(info.st_mode & 07777));
  return std::string(owner != nullptr ? owner->pw_name : std::to_string(info.st_uid)) + ":" +
         (grp != nullptr ? grp->gr_name : std::to_string(info.st_gid)) + ", mode " + mode;
}

// Why `who` cannot read the file `path` (`what` names it): the directory
// above it that `who` cannot search, the file's missing read permission,
// or the first part of the path that does not exist. Empty when none.
std::string ReadProblem(const std::string& path, const char* what, const Who& who) {
  struct stat info;
  // Starting at 1 skips the root's own slash. For /a/b/c the loop looks at /a and then /a/b, and
  // the file itself follows after the loop, so the topmost obstacle is the one reported.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string directory = path.substr(0, slash);
    if (stat(directory.c_str(), &info) != 0) {
      return std::string(what) + " " + path + " does not exist (there is no " + directory + ")";
    }
    if (S_ISDIR(info.st_mode) && !Grants(info, who, 1)) {
      return "cannot read " + std::string(what) + " " + path + ": " + who.name +
             " lacks search (x) permission on the directory " + directory + " (" +
             OwnerAndMode(info) + ")";
    }
  }
  if (stat(path.c_str(), &info) != 0) return std::string(what) + " " + path + " does not exist";
  if (!Grants(info, who, 4)) {
    return "cannot read " + std::string(what) + " " + path + ": " + who.name +
           " lacks read (r) permission on it (" + OwnerAndMode(info) + ")";
  }
  return std::string();
}

}  // namespace

std::string FindAdminProgram() {
  const char* named = std::getenv("CORVANE_ADMIN_PROGRAM");
  // A program named in the environment is final: when it is not executable the answer is empty,
  // with no fallback to the places below.
  if (named != nullptr && named[0] != '\0') return IsExecutableFile(named) ? named : "";
  const std::string own = OwnDirectory();
  if (own.empty()) return std::string();
  for (const std::string& candidate : {own + kProgramName, own + CORVANE_CTL_INSTALLED_PROGRAM}) {
    if (IsExecutableFile(candidate)) return candidate;
  }
  return std::string();
}

std::string InvokingUser() {
  const char* sudoUser = std::getenv("SUDO_USER");
  if (sudoUser != nullptr && sudoUser[0] != '\0') return sudoUser;
  // getlogin can return null where there is no login session, as in a cron job, so the real user
  // id is looked up next.
  const char* login = getlogin();
  if (login != nullptr && login[0] != '\0') return login;
  const passwd* entry = getpwuid(getuid());
  if (entry != nullptr && entry->pw_name != nullptr) return entry->pw_name;
  return "uid " + std::to_string(static_cast<long>(getuid()));
}

// Relies on an empty CORVANE_ROLES differing from an unset one: empty means no roles file, unset
// leaves the choice to the settings. The real user id is tested, not the effective one.
void ChooseRolesFile() {
  const char* sudoUser = std::getenv("SUDO_USER");
  if (getuid() == 0 && (sudoUser == nullptr || sudoUser[0] == '\0')) {
    setenv("CORVANE_ROLES", "", 1);
    return;
  }
  const char* named = std::getenv("CORVANE_ROLES");
  if (named != nullptr && named[0] == '\0') unsetenv("CORVANE_ROLES");
}

// rmdir removes only empty directories, so the value file goes first and each level follows from
// the bottom up. The loop ends once the key has shrunk to the registry directory itself.
PrivateRegistry::~PrivateRegistry() {
  if (directory_.empty()) return;
  std::string key = KeyDirectory(directory_);
  unlink((key + "/" + kConfigFileValue).c_str());
  // The key's levels, deepest first, then the registry itself.
  while (key.size() > directory_.size()) {
    rmdir(key.c_str());
    key.erase(key.rfind('/'));
  }
  rmdir(directory_.c_str());
}

// mkdtemp replaces the X characters in place and creates the directory with mode 700. Another user
// therefore cannot enter it until GiveTo has changed its owner.
bool PrivateRegistry::Make(const std::string& configPath, std::string* problem) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/corvanectl-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) {
    *problem = "cannot make a registry for --config in " + pattern + ": " + std::strerror(errno);
    return false;
  }
  // Stored before the key is written, so that the destructor also removes a registry whose writing
  // failed halfway.
  directory_ = pattern;
  // The program and this process find it as they find the real one.
  setenv("CORVANE_REGISTRY", directory_.c_str(), 1);
  RegistryKey key(directory_.c_str());
  // Both calls return 0 on failure. The path is stored absolute so that it names the same file
  // from whatever directory it is later read.
  if (key.Open(1, RegistryRoot::kLocalMachine, kRegistryKeyPath) == 0 ||
      key.SetStringValue(kConfigFileValue, Absolute(configPath).c_str()) == 0) {
    *problem = "cannot write the registry for --config in " + directory_;
    return false;
  }
  return true;
}

// Hands over the value file, then each directory above it up to and including the registry
// directory. The next step up, such as /tmp, is shorter than directory_ and ends the loop. Does
// nothing before Make or when no user is set.
void PrivateRegistry::GiveTo(const CallSetting& setting) {
  if (directory_.empty() || setting.uid == static_cast<uid_t>(-1)) return;
  std::string path = KeyDirectory(directory_) + "/" + kConfigFileValue;
  while (path.size() >= directory_.size()) {
    if (chown(path.c_str(), setting.uid, setting.gid) != 0) return;
    path.erase(path.rfind('/'));
  }
}

std::string ConfigurationFile(const std::string& configPath, const std::string& registry) {
  if (!configPath.empty()) return Absolute(configPath);
  // The registry key alone: the application's own reader would bring the
  // whole program into corvanectl.
  RegistryKey key(registry.c_str());
  char* path = key.OpenForRead(RegistryRoot::kLocalMachine, kRegistryKeyPath) != 0
                   ? key.ReadValue(kConfigFileValue)
                   : nullptr;
  // The text is copied before ReleaseText gives it back; a missing key or value becomes an empty
  // string.
  std::string file = path != nullptr ? path : "";
  ReleaseText(path);
  return file;
}

void RunAsOwner(const std::string& configFile, CallSetting* setting) {
  if (geteuid() != 0 || configFile.empty()) return;
  struct stat info;
  if (stat(configFile.c_str(), &info) != 0) {
    // For a bare name such as site.conf, rfind gives npos, adding 1 wraps to 0, and the empty
    // directory is then taken as the working directory.
    const std::string directory = configFile.substr(0, configFile.rfind('/') + 1);
    if (stat(directory.empty() ? "." : directory.c_str(), &info) != 0) return;
  }
  if (info.st_uid == 0) return;
  const passwd* owner = getpwuid(info.st_uid);
  setting->uid = info.st_uid;
  // An owner without a passwd entry gets the file's group and no user name; WhoRuns then skips the
  // group lookup and calls it by its number.
  setting->gid = owner != nullptr ? owner->pw_gid : info.st_gid;
  if (owner != nullptr && owner->pw_name != nullptr) setting->userName = owner->pw_name;
}

std::string UnreadableExplained(const std::string& configPath, const CallSetting& setting) {
  const Who who = WhoRuns(setting);
  // Without a given path the registry value is checked first, because the configuration file's
  // name can only be learned from it.
  if (configPath.empty()) {
    const std::string value =
        KeyDirectory(setting.registry.empty() ? DefaultRegistryDirectory() : setting.registry) +
        "/" + kConfigFileValue;
    const std::string problem = ReadProblem(value, "the registry value", who);
    if (!problem.empty()) {
      return problem +
             "; the registry names the configuration file (set it on the start page, "
             "or give --config)";
    }
  }
  const std::string file = ConfigurationFile(configPath, setting.registry);
  if (file.empty()) return std::string();
  return ReadProblem(file, "the configuration file", who);
}

}  // namespace corvane
