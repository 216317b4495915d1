// What the edit layer is handed by the way in that opens it: who asks and
// from where, the roles file, the registry, the history's limits, the
// lock's wait, the farm and the after-save command. Each way in (the
// program's main, corvanectl's calls, a test) builds it once, from the
// tool's settings (base/settings.h) or by hand; nothing below reads the
// process's environment.
#ifndef CORVANE_EDIT_EDIT_SETTINGS_H_
#define CORVANE_EDIT_EDIT_SETTINGS_H_

#include <string>
#include <utility>
#include <vector>

#include "base/settings.h"
#include "edit/config_lock.h"
#include "farm/farm_store.h"
#include "history/version_store.h"

namespace corvane {

// The roles file beside the settings file, in force for every way in when
// it exists and CORVANE_ROLES does not name another.
inline constexpr char kRolesFileName[] = "roles";

struct EditSettings {
  // REMOTE_USER as the web server's authentication set it (empty: nobody
  // signed in), and REMOTE_ADDR (empty: unknown).
  std::string user;
  std::string address;
  // The roles file (empty: none, and everyone let in is an administrator).
  std::string rolesFile;
  // The registry's directory (empty: the build's default).
  std::string registry;
  HistoryLimits history;
  long lockWaitMilliseconds = ConfigLock::kWaitMilliseconds;
  // CORVANE_AFTER_SAVE (empty: none), and the environment it runs with:
  // PATH and the tool's CORVANE_ settings, never anything a request set.
  std::string afterSave;
  std::vector<std::pair<std::string, std::string>> commandEnvironment;
  // The farm (farmRead kNone: one machine without a farm).
  FarmSettings::Read farmRead = FarmSettings::Read::kNone;
  FarmSettings farm;
  // Why the settings cannot be trusted to say where a change must go (a
  // settings file that cannot be read, a farm setting that is wrong);
  // empty when they can. Every change is refused while it is not empty.
  std::string problem;

  // From the tool's settings and the request's REMOTE_USER and
  // REMOTE_ADDR as `settings` gives them.
  static EditSettings From(const Settings& settings);
  bool HasFarm() const { return farmRead == FarmSettings::Read::kFarm; }
};

}  // namespace corvane

#endif  // CORVANE_EDIT_EDIT_SETTINGS_H_
