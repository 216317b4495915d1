/*
 * Gathers the configuration file, its history, the registry's value and the settings file into one
 * tar archive, and puts such an archive back. Writing collects everything in memory under a shared
 * ConfigLock, releases it, and then renames the finished archive into place. Putting back parses
 * the archive into a Backup that points into the tar members, then takes one of two ways. Where
 * the target path is free, a child process running as the owner writes the files and the registry
 * directly; where it is taken, the configuration is turned into JSON and handed to RunApply. The
 * settings file comes last in both.
 */
#include "ctl/backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "archive/replace_with_bytes.h"
#include "base/settings.h"
#include "base/text_functions.h"
#include "ctl/commands.h"
#include "ctl/printing.h"
#include "ctl/surroundings.h"
#include "ctl/tar_archive.h"
#include "edit/config_lock.h"
#include "edit/registry_key.h"
#include "history/version_store.h"

namespace corvane {

namespace {

// The members of a backup, below one folder so that `tar xf` keeps them
// together.
constexpr char kFolder[] = "corvane-backup/";
// RunBackup writes these names and ReadBackup matches them, refusing a member it does not know.
// Renaming one makes the archives already written unreadable.
constexpr char kManifest[] = "manifest";
constexpr char kRegistryValue[] = "registry-value";
constexpr char kConfig[] = "config";
constexpr char kSettings[] = "settings";
// The slash at the end belongs to the prefix: ReadBackup compares and cuts off sizeof kHistory - 1
// = 8 characters, which leaves the bare file name.
constexpr char kHistory[] = "history/";
// The manifest's first line. ReadBackup splits it at the blank like the other lines and looks for
// the key "corvane-backup" with the value "1", so the two places must change together.
constexpr char kFormat[] = "corvane-backup 1";

// Where the settings file is: $CORVANE_SETTINGS, else the default place.
std::string SettingsPath() {
  const char* named = std::getenv("CORVANE_SETTINGS");
  // A variable that is set but empty counts as not set.
  return named != nullptr && named[0] != '\0' ? named : kDefaultSettingsFile;
}

// Prints the message on standard error and answers the refusal's exit status, so that a caller can
// end with "return Refuse(...)". A message that uses strerror(errno) has to be built before
// another call changes errno.
int Refuse(const std::string& message) {
  std::fprintf(stderr, "corvanectl: %s\n", Printable(message).c_str());
  return kExitRefused;
}

// The whole file at `path` into `bytes` with its permission bits; false
// with errno set when it cannot be read.
bool ReadFile(const std::string& path, std::string* bytes, unsigned* mode) {
  // Close-on-exec keeps the descriptor out of any program started meanwhile.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    close(fd);
    return false;
  }
  // Drops the file type and keeps the permission bits with set-id and sticky: 0100640 becomes
  // 0640. Callers that need no mode pass null.
  if (mode != nullptr) *mode = static_cast<unsigned>(info.st_mode & 07777);
  bytes->clear();
  char buffer[65536];
  ssize_t n;
  // A read of 0 is the end of the file. A read cut short by a signal is tried again, and the sign
  // is tested before n is turned into a size.
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may change errno, and the callers print it or compare it with ENOENT, so it is kept
      // across the call.
      const int error = errno;
      close(fd);
      errno = error;
      return false;
    }
    bytes->append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

// Writes `bytes` to a new file beside `path` with `mode`, flushed, and
// renames it over `path`; false with errno set.
bool WriteFileBeside(const std::string& path, const std::string& bytes, unsigned mode) {
  // The temporary file lies in the same directory, so the rename stays within one file system and
  // replaces the path in one step: a reader sees the old file or the new one, never half of it.
  std::string temporary = path + ".restore-XXXXXX";
  const int fd = mkstemp(&temporary[0]);
  if (fd < 0) return false;
  // mkstemp creates the file with mode 0600, so the wanted mode is set on the descriptor, where
  // the umask has no say. The steps stop at the first failure, and the flush comes before the
  // rename so that the new name does not stand for unwritten bytes.
  const bool written =
      WriteAllBytes(fd, bytes.data(), bytes.size()) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  const int error = errno;
  close(fd);
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    // When the writing failed, the error saved before close counts; when only the rename failed,
    // errno is still its own. The unlink below may overwrite either, so the chosen one is set
    // again after it.
    const int renameError = written ? errno : error;
    unlink(temporary.c_str());
    errno = renameError;
    return false;
  }
  return true;
}

// "/a/b.cfg" gives "/a", "/b.cfg" gives "/", and a name without a slash gives ".".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The part after the last slash. RestoreWhole uses it to take "corvane-backup/history/" off a
// member's name.
std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Answers an empty string both when the key cannot be opened and when it has no value; RunBackup
// then leaves the member out. The text is copied before ReleaseText gives the buffer back.
std::string RegistryValue(const std::string& registry) {
  RegistryKey key(registry.c_str());
  if (key.OpenForRead(RegistryRoot::kLocalMachine, kRegistryKeyPath) == 0) return std::string();
  char* value = key.ReadValue(kConfigFileValue);
  if (value == nullptr) return std::string();
  std::string text = value;
  ReleaseText(value);
  return text;
}

// A history file's name as a backup may carry it: one plain name.
bool IsPlainName(const std::string& name) {
  // A slash or ".." would let a member of the archive land outside the history's directory, since
  // RestoreWhole joins the name to that directory. The longest name accepted has 79 characters;
  // RunBackup applies the same test, so that it writes no name ReadBackup would refuse.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name.size() < 80;
}

// What a backup holds, read back from its archive.
struct Backup {
  // The pointers below refer to elements of the vector given to ReadBackup, so that vector must
  // outlive the Backup and must not grow meanwhile.
  std::map<std::string, std::string> manifest;  // "config" -> path, ...
  const TarMember* registryValue = nullptr;
  const TarMember* config = nullptr;
  const TarMember* settings = nullptr;
  std::vector<const TarMember*> history;  // names below kHistory
};

// Sorts the members into the Backup's slots by name, in whatever order they come. When a single
// member such as the configuration appears twice, the later one counts; history members are all
// collected. A manifest and a configuration are required, the registry's value, the history and
// the settings are optional.
bool ReadBackup(const std::vector<TarMember>& members, Backup* backup, std::string* problem) {
  const std::string folder = kFolder;
  for (const TarMember& member : members) {
    if (member.name.compare(0, folder.size(), folder) != 0) {
      *problem = "it holds a member outside " + folder + ": " + member.name;
      return false;
    }
    const std::string name = member.name.substr(folder.size());
    if (name == kManifest) {
      std::size_t at = 0;
      while (at < member.bytes.size()) {
        std::size_t end = member.bytes.find('\n', at);
        if (end == std::string::npos) end = member.bytes.size();
        const std::string line = member.bytes.substr(at, end - at);
        // Split at the first blank only, so a path with blanks stays whole: "config /srv/my
        // site.cfg" gives the key "config" and the value "/srv/my site.cfg". A line without a
        // blank is passed over.
        const std::size_t blank = line.find(' ');
        if (blank != std::string::npos)
          backup->manifest[line.substr(0, blank)] = line.substr(blank + 1);
        // Steps over the newline. After a last line without one, end is the size, so this goes
        // past it and ends the loop.
        at = end + 1;
      }
    } else if (name == kRegistryValue) {
      backup->registryValue = &member;
    } else if (name == kConfig) {
      backup->config = &member;
    } else if (name == kSettings) {
      backup->settings = &member;
    } else if (name.compare(0, sizeof kHistory - 1, kHistory) == 0 &&
               IsPlainName(name.substr(sizeof kHistory - 1))) {
      backup->history.push_back(&member);
    } else {
      *problem = "it holds a member a backup does not have: " + member.name;
      return false;
    }
  }
  // A missing key reads as an empty string here, so an archive without a manifest is refused by
  // the same test as one of another format.
  if (backup->manifest["corvane-backup"] != "1") {
    *problem = "it has no manifest of this tool's backup (format 1)";
    return false;
  }
  if (backup->config == nullptr) {
    *problem = "it holds no configuration file";
    return false;
  }
  return true;
}

// Runs `work` in a child process as `setting`'s user (when one is set),
// so that every file it makes is that user's; answers its exit status.
int AsOwner(const CallSetting& setting, int (*work)(void*), void* context) {
  // Text still in the stdio buffers would be copied into the child and printed twice, so both
  // streams are emptied before the fork.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) return Refuse("the restore could not be started");
  if (child == 0) {
    // A uid of -1 means that no change of user is wanted, and the work runs as the caller.
    if (setting.uid != static_cast<uid_t>(-1)) {
      // The order matters: setting the groups needs the privileges that setuid gives up, so the
      // user comes last. When any step fails, the child ends before it has written a file.
      if (initgroups(setting.userName.c_str(), setting.gid) != 0 || setgid(setting.gid) != 0 ||
          setuid(setting.uid) != 0) {
        std::fprintf(stderr, "corvanectl: cannot work as %s\n", setting.userName.c_str());
        _exit(kExitRefused);
      }
    }
    const int status = work(context);
    // _exit flushes no stdio buffers and runs no exit handlers, which belong to the parent's copy
    // of the program, so the child's messages are flushed by hand.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit status and counts as refused.
  return WIFEXITED(status) ? WEXITSTATUS(status) : kExitRefused;
}

// What RestoreWhole needs, passed through AsOwner's void pointer. The child works on its copy of
// the parent's memory, so nothing it changes here comes back; only the exit status does.
struct WholeRestore {
  const Backup* backup;
  std::string target;
  bool setRegistry;
  std::string registry;
};

// Puts the file, its history and the registry's value back as they were,
// under the lock held exclusively; the file last but the registry, so
// that the tool never finds a file without its history.
int RestoreWhole(void* context) {
  const WholeRestore& restore = *static_cast<WholeRestore*>(context);
  const Backup& backup = *restore.backup;
  ConfigLock lock;
  if (lock.Acquire(restore.target.c_str(), true) == 0) {
    return Refuse("the configuration's lock beside " + restore.target +
                  " cannot be held: another change is under way, or the directory is not "
                  "writable");
  }
  struct stat info;
  // RunRestoreBackup looked before the lock was held, so the path is looked at again under it.
  // lstat also finds a symbolic link whose target is missing.
  if (lstat(restore.target.c_str(), &info) == 0) {
    return Refuse(restore.target + " appeared meanwhile; nothing was restored");
  }
  if (!backup.history.empty()) {
    VersionStore store(restore.target.c_str(), HistoryLimits());
    const std::string directory = store.Directory() != nullptr ? store.Directory() : "";
    // A directory that is there already is used as it is.
    if (directory.empty() || (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST)) {
      return Refuse("the history's directory " + directory +
                    " cannot be made: " + std::strerror(errno));
    }
    for (const TarMember* member : backup.history) {
      const std::string path = directory + "/" + BaseOf(member->name);
      if (!WriteFileBeside(path, member->bytes, member->mode)) {
        // History files written so far stay. As the configuration file is still absent, a second
        // run comes this way again and replaces them.
        return Refuse(path + " cannot be written: " + std::strerror(errno) +
                      "; the configuration file was not restored");
      }
    }
  }
  if (!WriteFileBeside(restore.target, backup.config->bytes, backup.config->mode)) {
    return Refuse(restore.target + " cannot be written: " + std::strerror(errno));
  }
  // Set only when neither --config nor the registry named a file. By now the files are in place,
  // so a failure here tells the user the one step that is left.
  if (restore.setRegistry) {
    RegistryKey key(restore.registry.c_str());
    if (key.Open(1, RegistryRoot::kLocalMachine, kRegistryKeyPath) == 0 ||
        key.SetStringValue(kConfigFileValue, restore.target.c_str()) == 0) {
      return Refuse(
          "the configuration file and its history are back, but the registry's value "
          "cannot be written: set it on the registry page to " +
          restore.target);
    }
  }
  return kExitDone;
}

// The backup's configuration as the API's JSON: the program asked for it
// through a registry of its own naming a copy of the file.
bool BackupAsJson(const Backup& backup, const CallSetting& setting, std::string* json,
                  std::string* problem) {
  const char* base = std::getenv("TMPDIR");
  std::string directory =
      std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/corvanectl-XXXXXX";
  // mkdtemp makes the directory open to its owner alone, so when the program runs as another user,
  // both the directory and the copy are given to that user below.
  if (mkdtemp(&directory[0]) == nullptr) {
    *problem = std::string("a scratch directory cannot be made: ") + std::strerror(errno);
    return false;
  }
  const std::string copy = directory + "/corvane.cfg";
  bool ok = WriteFileBeside(copy, backup.config->bytes, 0644);
  if (ok && setting.uid != static_cast<uid_t>(-1)) {
    ok = chown(directory.c_str(), setting.uid, setting.gid) == 0 &&
         chown(copy.c_str(), setting.uid, setting.gid) == 0;
  }
  const char* before = std::getenv("CORVANE_REGISTRY");
  // Copied, because a later setenv may make the pointer from getenv invalid. The variable is put
  // back afterwards on success and on failure, since the RunApply that follows must work on the
  // real registry.
  const std::string kept = before != nullptr ? before : "";
  ApiAnswer answer;
  if (ok) {
    // The inner block destroys the private registry before the environment is put back and the
    // scratch directory is removed.
    PrivateRegistry registry;
    ok = registry.Make(copy, problem);
    if (ok) {
      registry.GiveTo(setting);
      ApiCall call;
      call.path = "config";
      ok = CallApi(setting, call, &answer) && answer.status == 200;
      if (!ok) *problem = "the backup's configuration cannot be read: " + answer.Problem();
    }
  } else {
    *problem = "a copy of the backup's configuration cannot be written";
  }
  if (before != nullptr) {
    setenv("CORVANE_REGISTRY", kept.c_str(), 1);
  } else {
    unsetenv("CORVANE_REGISTRY");
  }
  unlink(copy.c_str());
  // The lock file made beside the copy has to go too, because rmdir removes nothing but an empty
  // directory.
  unlink((copy + ".lock").c_str());
  rmdir(directory.c_str());
  if (ok) *json = answer.body;
  return ok;
}

}  // namespace

int RunBackup(const Invocation& invocation, const CallSetting& setting, const ApiHooks& hooks) {
  const std::string& file = invocation.arguments[0];
  const std::string config = ConfigurationFile(invocation.configPath, setting.registry);
  if (config.empty()) {
    return Refuse(
        "the registry names no configuration file, so there is nothing to back up "
        "(--config PATH names one)");
  }
  // Whoever may not read the configuration through the tool gets no copy
  // of it either.
  ApiCall read;
  read.path = "config";
  ApiAnswer answer;
  if (!hooks.call(read, &answer) || answer.status != 200) return hooks.refused(answer);
  // Shared, as a reader of the pages takes it: no save between the file
  // and its history. A lock file this call makes stays the owner's.
  char* lockText = ConfigLock::LockPathFor(config.c_str());
  const std::string lockPath = lockText != nullptr ? lockText : config + ".lock";
  ReleaseText(lockText);
  struct stat info;
  // Asked before Acquire, which may create the file: afterwards a new lock file could not be told
  // from an old one.
  const bool lockExisted = stat(lockPath.c_str(), &info) == 0;
  ConfigLock lock;
  if (lock.Acquire(config.c_str(), false) == 0) {
    return Refuse("the configuration's lock cannot be held, so no backup was written: " + config);
  }
  // Run as root, a lock file made here would be root's, and the owner of the configuration might
  // not be able to open it. A failed chown costs a note, not the backup.
  if (!lockExisted && setting.uid != static_cast<uid_t>(-1) && stat(lockPath.c_str(), &info) == 0) {
    if (chown(lockPath.c_str(), setting.uid, setting.gid) != 0) {
      std::fprintf(stderr, "corvanectl: note: %s stays root's\n", lockPath.c_str());
    }
  }
  const long long now = static_cast<long long>(std::time(nullptr));
  std::vector<TarMember> members;
  TarMember manifest;
  manifest.name = std::string(kFolder) + kManifest;
  manifest.time = now;
  const std::string settings = SettingsPath();
  // The settings line is added further down, once that file has been read, through members[0]; the
  // manifest must therefore stay the first member.
  manifest.bytes = std::string(kFormat) + "\nconfig " + config + "\n";
  members.push_back(manifest);
  const std::string value = RegistryValue(setting.registry);
  if (!value.empty()) {
    TarMember registry;
    registry.name = std::string(kFolder) + kRegistryValue;
    registry.bytes = value;
    registry.time = now;
    members.push_back(registry);
  }
  TarMember configMember;
  configMember.name = std::string(kFolder) + kConfig;
  configMember.time = now;
  if (!ReadFile(config, &configMember.bytes, &configMember.mode)) {
    return Refuse(config + " cannot be read: " + std::strerror(errno) + "; no backup was written");
  }
  members.push_back(configMember);
  VersionStore store(config.c_str(), HistoryLimits());
  int versions = 0;
  if (store.Directory() != nullptr) {
    if (DIR* directory = opendir(store.Directory())) {
      std::vector<std::string> names;
      while (dirent* entry = readdir(directory)) names.push_back(entry->d_name);
      closedir(directory);
      // readdir gives no fixed order; sorting makes the archive's order depend on the names alone.
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) {
        const std::string path = std::string(store.Directory()) + "/" + name;
        // lstat does not follow links, so symbolic links and subdirectories are passed over and
        // regular files alone are stored. Each keeps its own modification time, while the other
        // members carry the time of the backup.
        if (name == "." || name == ".." || lstat(path.c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode)) {
          continue;
        }
        if (!IsPlainName(name))
          return Refuse("the history holds a file of too long a name: " + path);
        TarMember member;
        member.name = std::string(kFolder) + kHistory + name;
        member.time = static_cast<long long>(info.st_mtime);
        if (!ReadFile(path, &member.bytes, &member.mode)) {
          return Refuse(path + " cannot be read: " + std::strerror(errno) +
                        "; no backup was written");
        }
        members.push_back(std::move(member));
        ++versions;
      }
    }
  }
  TarMember settingsMember;
  settingsMember.name = std::string(kFolder) + kSettings;
  settingsMember.time = now;
  const bool hasSettings = ReadFile(settings, &settingsMember.bytes, &settingsMember.mode);
  if (hasSettings) {
    members.push_back(settingsMember);
    members[0].bytes += "settings " + settings + "\n";
  } else if (errno != ENOENT) {
    return Refuse(settings + " cannot be read: " + std::strerror(errno) +
                  "; no backup was written");
  }
  std::string archive;
  if (!WriteTar(members, &archive)) return Refuse("a member's name is too long for the archive");
  // Everything is in memory by now, so changes need not wait while the archive is written.
  lock.Release();
  // The backup holds the whole configuration and the settings: for root
  // and the caller alone.
  if (!WriteFileBeside(file, archive, 0600)) {
    return Refuse(file + " cannot be written: " + std::strerror(errno));
  }
  std::printf(
      "Backup written to %s: the configuration file %s, %d file%s of its history, %s, %s.\n",
      Printable(file).c_str(), Printable(config).c_str(), versions, versions == 1 ? "" : "s",
      value.empty() ? "no registry value (none was set)" : "the registry's value",
      hasSettings ? ("the settings file " + Printable(settings)).c_str()
                  : ("no settings file (" + Printable(settings) + " does not exist)").c_str());
  return kExitDone;
}

// Finds the target path first, then chooses by whether anything is there. Each way returns early
// when it fails, so the settings file is touched only after the configuration has come back.
int RunRestoreBackup(const Invocation& invocation, const CallSetting& setting,
                     const ApiHooks& hooks) {
  const std::string& file = invocation.arguments[0];
  std::string archive;
  if (!ReadFile(file, &archive, nullptr)) {
    return Refuse(file + " cannot be read: " + std::strerror(errno) + "; nothing was restored");
  }
  std::vector<TarMember> members;
  Backup backup;
  std::string problem;
  if (!ReadTar(archive, &members, &problem) || !ReadBackup(members, &backup, &problem)) {
    return Refuse(file + " is not a backup of this tool: " + problem + "; nothing was restored");
  }
  // Where the file goes: --config, else the file the registry names, else
  // the one the backup came from.
  std::string target = ConfigurationFile(invocation.configPath, setting.registry);
  // Must be worked out before the fallbacks below fill target. It decides whether the restore also
  // writes the registry: with --config, or with a file already named there, the value is left
  // alone.
  const bool registryEmpty = invocation.configPath.empty() && target.empty();
  if (target.empty() && backup.registryValue != nullptr) {
    // Assigned through c_str(), so the path ends at the first null byte.
    target = backup.registryValue->bytes.c_str();
  }
  if (target.empty()) target = backup.manifest["config"];
  if (target.empty() || target[0] != '/') {
    return Refuse(
        "the backup names no absolute path for the configuration file; --config PATH "
        "names where it goes");
  }
  struct stat info;
  int status = kExitDone;
  if (lstat(target.c_str(), &info) != 0) {
    if (stat(DirectoryOf(target).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return Refuse("the directory " + DirectoryOf(target) +
                    " does not exist: make it as the installation does, then restore again");
    }
    // This way writes files directly instead of sending a change through the API, so the caller's
    // role is asked for here, before anything is written.
    ApiCall me;
    me.path = "me";
    ApiAnswer who;
    if (!hooks.call(me, &who) || who.status != 200 || !who.json.IsObject() ||
        !who.json.HasMember("role") || !who.json["role"].IsString()) {
      return hooks.refused(who);
    }
    if (std::string(who.json["role"].GetString()) != "admin") {
      return Refuse(std::string("putting a whole backup back sets the registry's value and the "
                                "whole file, an administrator's change; your role is ") +
                    who.json["role"].GetString() + "; nothing was restored");
    }
    // A copy, so that the caller's setting stays as it was when RunAsOwner fills in the owner.
    CallSetting owner = setting;
    RunAsOwner(target, &owner);
    WholeRestore restore{&backup, target, registryEmpty, setting.registry};
    status = AsOwner(owner, RestoreWhole, &restore);
    if (status != kExitDone) return status;
    std::printf("Restored from %s: the configuration file %s and %zu file%s of its history%s.\n",
                Printable(file).c_str(), Printable(target).c_str(), backup.history.size(),
                backup.history.size() == 1 ? "" : "s",
                registryEmpty ? ", and the registry's value names it" : "");
  } else {
    // A configuration is here: the backup's comes back as one new version,
    // as apply --prune makes it, never over the file unrecorded.
    std::string json;
    if (!BackupAsJson(backup, setting, &json, &problem)) {
      return Refuse(problem + "; nothing was restored");
    }
    const char* base = std::getenv("TMPDIR");
    std::string desired =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/corvanectl-XXXXXX";
    const int fd = mkstemp(&desired[0]);
    if (fd < 0 || !WriteAllBytes(fd, json.data(), json.size())) {
      if (fd >= 0) close(fd);
      return Refuse("the backup's configuration cannot be written to a scratch file");
    }
    close(fd);
    // Builds the call that "apply --file SCRATCH --prune" would give. The options are put in
    // directly, after the command line was checked, because restore-backup itself takes none.
    Invocation apply = invocation;
    apply.options["file"] = desired;
    apply.options["prune"] = "";
    std::printf(
        "%s is in use: the backup's configuration comes back as a new version, its own "
        "history stays.\n",
        Printable(target).c_str());
    status = RunApply(apply, hooks);
    // Removed before the status is looked at, so that a refused apply leaves no scratch file
    // behind.
    unlink(desired.c_str());
    if (status != kExitDone) return status;
  }
  // The settings file comes back only where there is none: one set on
  // this machine stays as it is.
  if (backup.settings != nullptr) {
    const std::string settings = SettingsPath();
    std::string present;
    if (ReadFile(settings, &present, nullptr)) {
      // An identical file needs no message.
      if (present != backup.settings->bytes) {
        std::printf(
            "The settings file %s stays as it is; the backup's differs (tar xf %s "
            "corvane-backup/settings shows it).\n",
            Printable(settings).c_str(), Printable(file).c_str());
      }
    } else if (!WriteFileBeside(settings, backup.settings->bytes, backup.settings->mode)) {
      return Refuse("the settings file " + settings +
                    " cannot be written: " + std::strerror(errno));
    } else {
      std::printf("The settings file %s is back.\n", Printable(settings).c_str());
    }
  }
  return kExitDone;
}

}  // namespace corvane
