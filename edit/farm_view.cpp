#include "edit/farm_view.h"

#include <algorithm>
#include <cstdio>

#include "edit/edit_settings.h"
#include "edit/messages.h"
#include "farm/farm_store.h"

namespace corvane {

bool FarmConfigured(const EditSettings& settings) {
  return settings.farmRead != FarmSettings::Read::kNone;
}

int FarmView::HostsRunning(long long number) const {
  int count = 0;
  for (const FarmHostView& host : hosts) {
    if (host.version == number && host.state != "offline") ++count;
  }
  return count;
}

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
  view.outcome = FarmView::Outcome::kUnreachable;
  FarmStore store(settings.farm);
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
    case FarmView::Outcome::kWrongSetting: return view.message.c_str();
    case FarmView::Outcome::kUnreachable: return kMsgFarmNotRead;
    case FarmView::Outcome::kRead: break;
  }
  return nullptr;
}

}  // namespace corvane
