/*
 * Reads the farm's state into a plain view for display, and removes a host from the farm's store.
 * Reading runs in stages, settings, current version, host reports, and the view's outcome tells
 * which stage stopped it; the message functions then turn that view into text. Removal passes a
 * chain of checks, contacts the store only when they all hold, and ends in one audit entry whether
 * it was done or refused. Both open their own store client and give it the same endpoint memory
 * file.
 */
#include "edit/farm_view.h"

#include <algorithm>
#include <cstdio>

#include "edit/audit_log.h"
#include "edit/edit_settings.h"
#include "edit/messages.h"
#include "edit/registry_key.h"
#include "edit/rights_check.h"
#include "farm/farm_store.h"

namespace corvane {

// True even for a farm setting that cannot be used; HasFarm() is the stricter test, made before a
// store is opened.
bool FarmConfigured(const EditSettings& settings) {
  return settings.farmRead != FarmSettings::Read::kNone;
}

// With the registry "/srv/reg" this gives "/srv/reg/.farm-endpoint"; an empty registry setting
// falls back to the default directory.
std::string FarmEndpointMemory(const EditSettings& settings) {
  const std::string registry =
      settings.registry.empty() ? DefaultRegistryDirectory() : settings.registry;
  return registry + "/.farm-endpoint";
}

// Both the version and the state must match: for 7, a host in step at 7 counts, while a drifted
// one at 7 and one behind at 6 do not.
int FarmView::HostsRunning(long long number) const {
  // A refused host still runs the version it applied before, as one the
  // rollout holds back and one that put its file back after a failed
  // health command do; one whose reload failed may run an older one, a
  // drifted one a file of its own.
  const std::string running[] = {
      HostStateText(HostStateId::kInStep), HostStateText(HostStateId::kBehind),
      HostStateText(HostStateId::kRefused), HostStateText(HostStateId::kWaiting),
      HostStateText(HostStateId::kRolledBack)};
  int count = 0;
  for (const FarmHostView& host : hosts) {
    if (host.version != number) continue;
    for (const std::string& state : running) count += host.state == state ? 1 : 0;
  }
  return count;
}

namespace {

// Takes the view by value and changes only its outcome and message, so a version read before the
// refusal stays in it.
FarmView Refused(const FarmStore& store, FarmView view) {
  view.outcome = FarmView::Outcome::kRefused;
  char text[1024];
  std::snprintf(text, sizeof text, kMsgFarmReadRefused, store.Refusal().c_str());
  view.message = text;
  return view;
}

}  // namespace

FarmView ReadFarmView(const EditSettings& settings) {
  FarmView view;
  if (settings.farmRead == FarmSettings::Read::kNone) return view;
  if (!settings.HasFarm()) {
    view.outcome = FarmView::Outcome::kWrongSetting;
    char text[1024];
    std::snprintf(text, sizeof text, kMsgFarmSettingWrong, settings.problem.c_str());
    view.message = text;
    return view;
  }
  // Set before the first contact, so that each early return below reports an unreachable farm
  // unless it says otherwise; only a complete read replaces it at the end.
  view.outcome = FarmView::Outcome::kUnreachable;
  FarmStore store(settings.farm);
  store.Client().RememberIn(FarmEndpointMemory(settings));
  FarmVersion current;
  const FarmStatus status = store.ReadCurrent(&current, nullptr);
  if (status == FarmStatus::kUnreachable) return view;
  if (status == FarmStatus::kRefused) return Refused(store, view);
  view.holds = status == FarmStatus::kOk    ? FarmView::Holds::kVersion
               : status == FarmStatus::kBad ? FarmView::Holds::kDamaged
                                            : FarmView::Holds::kNothing;
  // A damaged record counts as version 0, whatever the read left in `current`. This must be set
  // before the loop below, which judges each host's state against it.
  view.version = status == FarmStatus::kOk ? current.version : 0;
  std::vector<HostReport> reports;
  if (!store.ListHosts(&reports)) {
    return store.Client().Refused() ? Refused(store, view) : view;
  }
  for (const HostReport& report : reports) {
    FarmHostView host;
    host.name = report.name;
    host.version = report.version;
    host.state = HostStateText(HostState(report, view.version));
    host.lastSeen = report.time;
    host.error = report.error;
    host.exitStatus = report.exitStatus;
    view.hosts.push_back(host);
  }
  // Names compare byte by byte, so "host10" comes before "host2".
  std::sort(view.hosts.begin(), view.hosts.end(),
            [](const FarmHostView& a, const FarmHostView& b) { return a.name < b.name; });
  view.outcome = FarmView::Outcome::kRead;
  return view;
}

// For a wrong setting or a refusal the text lies inside `view`, so the pointer must not outlive it
// or be taken from a temporary.
const char* FarmViewMessage(const FarmView& view) {
  switch (view.outcome) {
    case FarmView::Outcome::kNoFarm: return kMsgNoFarm;
    case FarmView::Outcome::kWrongSetting:
    case FarmView::Outcome::kRefused: return view.message.c_str();
    case FarmView::Outcome::kUnreachable: return kMsgFarmNotRead;
    case FarmView::Outcome::kRead: break;
  }
  return nullptr;
}

// Meaningful only once the view was read: an unread one may still have the default kNothing and
// would be called empty.
const char* FarmHoldsMessage(const FarmView& view) {
  switch (view.holds) {
    case FarmView::Holds::kNothing: return kMsgFarmEmpty;
    case FarmView::Holds::kDamaged: return kMsgFarmDamaged;
    case FarmView::Holds::kVersion: break;
  }
  return nullptr;
}

EditResult ForgetFarmHost(const EditSettings& settings, const Rights& rights, const char* name,
                          const char* action) {
  // Each check runs only while the result is still good, so the first failure is the one reported,
  // and a user without the right learns nothing of the settings or hosts.
  EditResult result = RefusalOfFarmChange(rights);
  if (result.Ok() && !settings.problem.empty()) {
    result = EditResult(EditCode::kBadSettings, nullptr, kMsgBadSetting, settings.problem.c_str());
  }
  if (result.Ok() && !settings.HasFarm()) {
    result = EditResult(EditCode::kNotFound, nullptr, kMsgNoFarm);
  }
  if (result.Ok() && !FarmSettings::IsFarmName(name)) {
    result = EditResult(EditCode::kBadInput, "host", kMsgBadFarmHost);
  }
  if (result.Ok()) {
    FarmStore store(settings.farm);
    store.Client().RememberIn(FarmEndpointMemory(settings));
    std::vector<HostReport> hosts;
    if (!store.ListHosts(&hosts)) {
      result = store.Client().Refused()
                   ? EditResult(EditCode::kFarmRefused, nullptr, kMsgFarmRefused,
                                store.Refusal().c_str())
                   : EditResult(EditCode::kFarmUnreachable, nullptr, kMsgFarmUnreachable);
    } else {
      const auto found = std::find_if(hosts.begin(), hosts.end(),
                                      [name](const HostReport& h) { return h.name == name; });
      if (found == hosts.end()) {
        result = EditResult(EditCode::kNotFound, "host", kMsgNoSuchHost, name);
      } else if (found->alive) {
        // Its agent would only report it again: it is not gone.
        result = EditResult(EditCode::kTaken, "host", kMsgHostStillAlive, name);
      } else if (!store.ForgetHost(name)) {
        result = store.Client().Refused()
                     ? EditResult(EditCode::kFarmRefused, nullptr, kMsgFarmRefused,
                                  store.Refusal().c_str())
                     : EditResult(EditCode::kFarmUnreachable, nullptr, kMsgFarmUnreachable);
      }
    }
  }
  const std::string user = rights.Recorded(kNotSignedIn);
  const char* address = settings.address.empty() ? kUnknownAddress : settings.address.c_str();
  // Reached on every path, so refusals are recorded too. The -1 stands where a version would go,
  // since forgetting a host makes none.
  if (result.Ok()) {
    const std::string summary = std::string("farm host ") + name + " forgotten";
    AuditChange(user.c_str(), address, action, -1, summary.c_str());
  } else {
    char message[2048];
    result.Format(false, message, sizeof message);
    AuditRefusal(user.c_str(), address, action, message);
  }
  return result;
}

}  // namespace corvane
