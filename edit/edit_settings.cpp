#include "edit/edit_settings.h"

#include <sys/stat.h>

#include "edit/after_save.h"

namespace corvane {

EditSettings EditSettings::From(const Settings& settings) {
  EditSettings made;
  made.user = settings.Text("REMOTE_USER");
  made.address = settings.Text("REMOTE_ADDR");
  // A roles file that is set, even empty, is the one in force: empty says
  // that there is none (root's own calls through corvanectl).
  if (const char* roles = settings.Get("CORVANE_ROLES")) {
    made.rolesFile = roles;
  } else if (!settings.Directory().empty()) {
    const std::string beside = settings.Directory() + "/" + kRolesFileName;
    // A name that is there but no file (a directory, a dangling link) is
    // taken all the same: the role check then refuses, naming it.
    struct stat status;
    if (::lstat(beside.c_str(), &status) == 0) made.rolesFile = beside;
  }
  made.registry = settings.Text("CORVANE_REGISTRY");
  made.history = HistoryLimits::From(settings);
  made.lockWaitMilliseconds = static_cast<long>(
      settings.WholeNumber("CORVANE_LOCK_WAIT_MS", 0, ConfigLock::kLongestWaitMilliseconds,
                           ConfigLock::kWaitMilliseconds));
  made.afterSave = settings.Text("CORVANE_AFTER_SAVE");
  const char* path = settings.Get("PATH");
  made.commandEnvironment.emplace_back("PATH", path != nullptr ? path : kAfterSaveDefaultPath);
  for (const auto& named : settings.All()) {
    if (named.first != "CORVANE_CONFIG_FILE" && named.first != "CORVANE_VERSION") {
      made.commandEnvironment.push_back(named);
    }
  }
  if (!settings.Problem().empty()) made.problem = settings.Problem();
  std::string farmProblem;
  made.farmRead = FarmSettings::From(settings, &made.farm, &farmProblem);
  if (made.farmRead == FarmSettings::Read::kWrong && made.problem.empty()) {
    made.problem = farmProblem;
  }
  return made;
}

}  // namespace corvane
