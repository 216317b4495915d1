// What the pages, the API and corvanectl show of the farm: its current
// version and every host's state, read from the farm's store; and the
// farm's own change that is no version of the file, forgetting a host.
// Without a farm configured nothing is read, and libcurl is not loaded.
// A read never writes to the farm.
#ifndef CORVANE_EDIT_FARM_VIEW_H_
#define CORVANE_EDIT_FARM_VIEW_H_

#include <string>
#include <vector>

#include "edit/edit_result.h"
#include "edit/roles.h"

namespace corvane {

struct EditSettings;

// Whether the settings name a farm (CORVANE_FARM or CORVANE_ETCD_ENDPOINTS),
// usable or not; reads nothing else.
bool FarmConfigured(const EditSettings& settings);
// The file beside the registry that `settings` name that remembers the
// etcd endpoint that answered last, so that the next request starts from it.
std::string FarmEndpointMemory(const EditSettings& settings);

struct FarmHostView {
  std::string name;
  long long version = 0;
  // A name of farm/farm_store.h's kHostStates.
  std::string state;
  long long lastSeen = 0;  // seconds since the epoch
  std::string error;
  // The reload command's exit status, when it failed by exiting (-1: none).
  int exitStatus = -1;
};

struct FarmView {
  enum class Outcome { kNoFarm, kWrongSetting, kUnreachable, kRead, kRefused };
  Outcome outcome = Outcome::kNoFarm;
  // With kWrongSetting: what is wrong, as the message says it; with
  // kRefused, what etcd refused (only plain characters: it is shown as is).
  std::string message;
  // What the farm holds: a version, none yet (an empty or rebuilt store),
  // or a current record that does not read.
  enum class Holds { kVersion, kNothing, kDamaged };
  Holds holds = Holds::kNothing;
  // The farm's current version (0 unless it holds one).
  long long version = 0;
  std::vector<FarmHostView> hosts;  // by name

  // How many hosts run version `number`: alive, applied and reloaded, not
  // drifted (in step, behind, or refused a later version).
  int HostsRunning(long long number) const;
};

// Reads the farm's current version and its hosts, from the farm that
// `settings` name.
FarmView ReadFarmView(const EditSettings& settings);
// The message of a view that could not be read (null when read).
const char* FarmViewMessage(const FarmView& view);
// What a view says of the farm's version when it holds none to take: the
// way to fill it (null when it holds one).
const char* FarmHoldsMessage(const FarmView& view);

// Removes host `name` (gone for good) from the farm's hosts: an
// administrator's, refused while its agent still reports. Written to the
// audit log as `action`.
EditResult ForgetFarmHost(const EditSettings& settings, const Rights& rights, const char* name,
                          const char* action);

}  // namespace corvane

#endif  // CORVANE_EDIT_FARM_VIEW_H_
