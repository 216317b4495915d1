// What the pages, the API and corvanectl show of the farm: its current
// version and every host's state, read from the farm's store. Without a
// farm configured nothing is read, and libcurl is not loaded.
#ifndef CORVANE_EDIT_FARM_VIEW_H_
#define CORVANE_EDIT_FARM_VIEW_H_

#include <string>
#include <vector>

namespace corvane {

struct EditSettings;

// Whether the settings name a farm (CORVANE_FARM or CORVANE_ETCD_ENDPOINTS),
// usable or not; reads nothing else.
bool FarmConfigured(const EditSettings& settings);

struct FarmHostView {
  std::string name;
  long long version = 0;
  // "in-step", "behind", "drifted", "refused" or "offline".
  std::string state;
  long long lastSeen = 0;  // seconds since the epoch
  std::string error;
};

struct FarmView {
  enum class Outcome { kNoFarm, kWrongSetting, kUnreachable, kRead };
  Outcome outcome = Outcome::kNoFarm;
  // With kWrongSetting: what is wrong, as the message says it.
  std::string message;
  // The farm's current version (0: none published yet).
  long long version = 0;
  std::vector<FarmHostView> hosts;  // by name

  // How many hosts run version `number` (alive and applied it).
  int HostsRunning(long long number) const;
};

// Reads the farm's current version and its hosts, from the farm that
// `settings` name.
FarmView ReadFarmView(const EditSettings& settings);
// The message of a view that could not be read (null when read).
const char* FarmViewMessage(const FarmView& view);

}  // namespace corvane

#endif  // CORVANE_EDIT_FARM_VIEW_H_
