#include "edit/farm_view.h"

#include <algorithm>

#include "edit/messages.h"
#include "farm/farm_store.h"

namespace corvane {

bool FarmConfigured() {
  FarmSettings settings;
  return FarmSettings::FromEnvironment(&settings);
}

int FarmView::HostsRunning(long long number) const {
  int count = 0;
  for (const FarmHostView& host : hosts) {
    if (host.version == number && host.state != "offline") ++count;
  }
  return count;
}

FarmView ReadFarmView() {
  FarmView view;
  FarmSettings settings;
  if (!FarmSettings::FromEnvironment(&settings)) return view;
  view.outcome = FarmView::Outcome::kUnreachable;
  FarmStore store(settings);
  FarmVersion current;
  const FarmStatus status = store.ReadCurrent(&current, nullptr);
  if (status == FarmStatus::kUnreachable) return view;
  view.version = status == FarmStatus::kOk ? current.version : 0;
  std::vector<HostReport> reports;
  if (!store.ListHosts(&reports)) return view;
  for (const HostReport& report : reports) {
    FarmHostView host;
    host.name = report.name;
    host.version = report.version;
    host.state = HostState(report, view.version);
    host.lastSeen = report.time;
    host.error = report.error;
    view.hosts.push_back(host);
  }
  std::sort(view.hosts.begin(), view.hosts.end(),
            [](const FarmHostView& a, const FarmHostView& b) { return a.name < b.name; });
  view.outcome = FarmView::Outcome::kRead;
  return view;
}

const char* FarmViewMessage(const FarmView& view) {
  switch (view.outcome) {
    case FarmView::Outcome::kNoFarm: return kMsgNoFarm;
    case FarmView::Outcome::kUnreachable: return kMsgFarmNotRead;
    case FarmView::Outcome::kRead: break;
  }
  return nullptr;
}

}  // namespace corvane
