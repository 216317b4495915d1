/*
 * Renders the agent's last snapshot, times and failure counts as Prometheus text and puts that
 * text in place of the old file. FormatAgentMetrics builds everything in one string, each metric
 * opened by Metric's two header lines and followed by its samples. ReplaceMetricsFile takes
 * finished text and writes it to a second file first, so a failure on the way leaves the old file
 * as it was.
 */
#include "sync/agent_metrics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corvane {

namespace {

// The states an agent reports, each a series of its own so that an alert
// can ask for one; a state not named here still gets its series.
constexpr const char* kStates[] = {"starting", "applied",     "refused", "reload-failed",
                                   "empty",    "rolled-back", "waiting"};
// The failures counted from the start, at 0 before the first.
constexpr const char* kReasons[] = {"refused", "reload", "etcd", "rolled-back"};

// A label's value: backslash, double quote and line feed escaped.
std::string Label(const std::string& value) {
  std::string out;
  for (char c : value) {
    // The backslash goes in front and the character itself follows below: h"1 becomes h\"1.
    if (c == '\\' || c == '"') out += '\\';
    // A line feed would end the sample, so it becomes a backslash and an n.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

void Metric(std::string* out, const char* name, const char* type, const char* help) {
  *out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

std::string FormatAgentMetrics(const AgentEvents& events, const std::string& farm,
                               const std::string& host) {
  const AgentSnapshot& now = events.Last();
  // Kept without the braces so that a metric can add a label of its own after these.
  const std::string labels = "farm=\"" + Label(farm) + "\",host=\"" + Label(host) + "\"";
  std::string out;
  Metric(&out, "corvane_sync_info", "gauge", "The agent's release, always 1.");
  out += "corvane_sync_info{" + labels + ",release=\"" + Label(AgentRelease()) + "\"} 1\n";
  Metric(&out, "corvane_sync_applied_version", "gauge",
         "The farm's version the file holds as applied (0: none yet).");
  out += "corvane_sync_applied_version{" + labels + "} " + std::to_string(now.version) + "\n";
  Metric(&out, "corvane_sync_farm_version", "gauge",
         "The farm's current version as the agent last read it.");
  out += "corvane_sync_farm_version{" + labels + "} " + std::to_string(now.farmVersion) + "\n";
  Metric(&out, "corvane_sync_last_apply_timestamp_seconds", "gauge",
         "When the agent last took a new version (0: not since it started).");
  out += "corvane_sync_last_apply_timestamp_seconds{" + labels + "} " +
         std::to_string(events.LastApplyTime()) + "\n";
  Metric(&out, "corvane_sync_failures_total", "counter",
         "Failures since the agent started, by reason, each counted when it begins.");
  // A copy to fill up: emplace leaves a count that is there and adds 0 for a reason not yet seen,
  // so a series exists before its first failure. With just etcd at 1, the other three are added at
  // 0.
  std::map<std::string, long long> failures = events.Failures();
  for (const char* reason : kReasons) failures.emplace(reason, 0);
  for (const auto& failure : failures) {
    out += "corvane_sync_failures_total{" + labels + ",reason=\"" + Label(failure.first) + "\"} " +
           std::to_string(failure.second) + "\n";
  }
  Metric(&out, "corvane_sync_drifted", "gauge",
         "1 when the file no longer holds what the agent applied (changed by hand).");
  out += "corvane_sync_drifted{" + labels + "} " + (now.drifted ? "1" : "0") + "\n";
  Metric(&out, "corvane_sync_state", "gauge", "1 for the agent's current state, 0 for the others.");
  bool named = false;
  for (const char* state : kStates) {
    // Stays true once a known state has matched; if none has, the state gets a line after the
    // loop, so one series is 1.
    named = named || now.state == state;
    out += "corvane_sync_state{" + labels + ",state=\"" + state + "\"} " +
           (now.state == state ? "1" : "0") + "\n";
  }
  // Escaped, unlike the names in the table, since this text comes from the snapshot.
  if (!named) out += "corvane_sync_state{" + labels + ",state=\"" + Label(now.state) + "\"} 1\n";
  Metric(&out, "corvane_sync_wave", "gauge",
         "The host's wave in a rollout (0: the canary, which takes a version first).");
  out += "corvane_sync_wave{" + labels + "} " + std::to_string(now.wave) + "\n";
  Metric(&out, "corvane_sync_etcd_last_reached_timestamp_seconds", "gauge",
         "When etcd last answered the agent (0: not since it started).");
  out += "corvane_sync_etcd_last_reached_timestamp_seconds{" + labels + "} " +
         std::to_string(events.LastReachedTime()) + "\n";
  Metric(&out, "corvane_sync_start_timestamp_seconds", "gauge", "When the agent started.");
  out += "corvane_sync_start_timestamp_seconds{" + labels + "} " +
         std::to_string(events.StartTime()) + "\n";
  return out;
}

bool ReplaceMetricsFile(const std::string& path, const std::string& text, std::string* problem) {
  // The collector reads only names ending in ".prom": the file beside it
  // is never read half written.
  const std::string temporary = path + ".tmp";
  // O_TRUNC drops what an earlier, interrupted run may have left. The file lies in the same
  // directory, so the rename stays within one file system and swaps the name in one step.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *problem = temporary + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  // write may take only part of the text, so the loop goes on from what is done; a call broken by
  // a signal is tried again.
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Kept before close, which may change errno.
  const int error = done == text.size() ? 0 : errno;
  close(fd);
  // The order of the tests matters: rename runs only when the whole text was written.
  if (error != 0 || done != text.size() || rename(temporary.c_str(), path.c_str()) != 0) {
    *problem = path + ": " + std::strerror(error != 0 ? error : errno);
    // The old file at path is still there; only the one beside it goes.
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace corvane
