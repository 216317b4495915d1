// GET /api/v1/metrics: the configuration and the farm in Prometheus's text
// format (version 0.0.4), for a scraper with a viewer's rights: the
// history's size and its last change, and with a farm its version, its
// hosts by state, each host's version and the age of its last report, and
// the state of the current version's rollout.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "api/api_application.h"
#include "api/api_json.h"
#include "edit/farm_view.h"
#include "farm/farm_store.h"
#include "farm/rollout.h"
#include "history/version_store.h"

namespace corvane {

using namespace api;

namespace {

constexpr char kMetricsText[] = "text/plain; version=0.0.4; charset=utf-8";

class MetricsText {
 public:
  void Describe(const char* name, const char* type, const char* help) {
    text_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  void Sample(const char* name, const char* label, const std::string& value, long long number) {
    text_ += name;
    if (label != nullptr) {
      text_ += std::string("{") + label + "=\"";
      // A host's name is letters, digits, '.', '_' and '-', but a label
      // must hold whatever comes.
      for (char c : value) {
        if (c == '\\' || c == '"') text_ += '\\';
        if (c == '\n') {
          text_ += "\\n";
          continue;
        }
        text_ += c;
      }
      text_ += "\"}";
    }
    text_ += " " + std::to_string(number) + "\n";
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

void ApiRequest::GetMetrics() {
  MetricsText out;
  const VersionStore* history = session_.History();
  const bool kept = history != nullptr && history->IsOn();
  long long lastChange = 0;
  long long newest = 0;
  if (kept && history->Count() > 0) {
    VersionInfo info;
    if (history->List(0, &info, 1) == 1) {
      lastChange = info.time;
      newest = info.number;
    }
  }
  struct stat file;
  if (lastChange == 0 && session_.Path() != nullptr && stat(session_.Path(), &file) == 0) {
    lastChange = static_cast<long long>(file.st_mtim.tv_sec);
  }
  out.Describe("corvane_history_versions", "gauge",
               "Versions the change history keeps (0 with the history off).");
  out.Sample("corvane_history_versions", nullptr, "", kept ? history->Count() : 0);
  out.Describe("corvane_config_version", "gauge",
               "The newest version of the change history (0: none).");
  out.Sample("corvane_config_version", nullptr, "", newest);
  out.Describe("corvane_config_last_change_timestamp_seconds", "gauge",
               "When the configuration last changed: its newest version, else the file's time.");
  out.Sample("corvane_config_last_change_timestamp_seconds", nullptr, "", lastChange);

  if (FarmConfigured(session_.GivenSettings())) {
    const FarmView view = ReadFarmView(session_.GivenSettings());
    const bool read = view.outcome == FarmView::Outcome::kRead;
    out.Describe("corvane_farm_up", "gauge", "1 when the farm's store answered this scrape.");
    out.Sample("corvane_farm_up", nullptr, "", read ? 1 : 0);
    if (read) {
      const long long now = static_cast<long long>(std::time(nullptr));
      out.Describe("corvane_farm_version", "gauge", "The farm's current version (0: none yet).");
      out.Sample("corvane_farm_version", nullptr, "", view.version);
      std::map<std::string, long long> states;
      // Every state a host can be in (farm_store.h's table) gets its
      // series, 0 when no host is in it, so that an alert on one never
      // finds it missing.
      for (const HostStateName& state : kHostStates) states[state.name] = 0;
      for (const FarmHostView& host : view.hosts) ++states[host.state];
      out.Describe("corvane_farm_hosts", "gauge", "The farm's hosts by state.");
      for (const auto& state : states) {
        out.Sample("corvane_farm_hosts", "state", state.first, state.second);
      }
      out.Describe("corvane_farm_host_applied_version", "gauge",
                   "The version each host last reported applied.");
      for (const FarmHostView& host : view.hosts) {
        out.Sample("corvane_farm_host_applied_version", "host", host.name, host.version);
      }
      out.Describe("corvane_farm_host_last_seen_age_seconds", "gauge",
                   "Seconds since each host last reported.");
      for (const FarmHostView& host : view.hosts) {
        out.Sample("corvane_farm_host_last_seen_age_seconds", "host", host.name,
                   host.lastSeen > 0 && now > host.lastSeen ? now - host.lastSeen : 0);
      }
      out.Describe("corvane_farm_host_behind", "gauge",
                   "1 for a host whose version is not the farm's.");
      for (const FarmHostView& host : view.hosts) {
        out.Sample("corvane_farm_host_behind", "host", host.name,
                   host.version != view.version ? 1 : 0);
      }
      // One series a state of the rollout's table, 1 for the current
      // version's; all 0 while the farm holds no version.
      out.Describe("corvane_farm_rollout_state", "gauge",
                   "1 for the state of the current version's rollout (rolling, halted, done).");
      for (const RolloutStateName& state : kRolloutStates) {
        out.Sample("corvane_farm_rollout_state", "state", state.name,
                   view.hasRollout && view.rollout.state == state.state ? 1 : 0);
      }
    }
  }
  rapidjson::StringBuffer body;
  const std::string& text = out.Text();
  std::memcpy(body.Push(text.size()), text.data(), text.size());
  Respond(200, kMetricsText, body, nullptr, nullptr);
}

}  // namespace corvane
