// What the agent tells of itself. Each event is one line: to syslog under
// the ident "corvane-syncd" (facility daemon) with the event's priority,
// or, when a systemd unit runs the agent, to standard error with the
// priority as a "<N>" prefix, which the journal takes as the line's
// priority. The events come from comparing what the agent holds after each
// round of its loop with what it held after the one before, so a retry
// that changes nothing writes nothing: an outage of the store is one line
// when it starts and one when it ends, however often the agent tried.
// The same comparison counts the failures by reason for the metrics file
// (agent_metrics.h).
#ifndef CORVANE_SYNC_AGENT_LOG_H_
#define CORVANE_SYNC_AGENT_LOG_H_

#include <map>
#include <string>

namespace corvane {

// Syslog's priorities, as the line carries them.
enum class LogPriority { kError = 3, kWarning = 4, kNotice = 5, kInfo = 6 };

// Where the lines go, from the environment: CORVANE_SYNC_LOG=stderr or
// =syslog chooses; without it, standard error when the journal reads it
// (JOURNAL_STREAM set, as systemd sets it for a unit), else syslog.
// CORVANE_SYNC_SYSLOG_SOCKET names another socket than /dev/log.
// CORVANE_SYNC_METRICS names the metrics file ("" for none).
struct AgentLogSettings {
  bool toStandardError = false;
  std::string syslogSocket = "/dev/log";
  std::string metricsFile;
  static AgentLogSettings FromEnvironment();
};

class AgentLog {
 public:
  explicit AgentLog(const AgentLogSettings& settings);
  ~AgentLog();
  AgentLog(const AgentLog&) = delete;
  AgentLog& operator=(const AgentLog&) = delete;

  // Writes one line. When the syslog socket cannot take it, the line goes
  // to standard error instead, so that nothing is lost silently.
  void Write(LogPriority priority, const std::string& text);

 private:
  bool SendToSyslog(const std::string& line);

  AgentLogSettings settings_;
  int socket_ = -1;
};

// What the agent holds after one round of its loop.
struct AgentSnapshot {
  long long version = 0;  // the version the file holds as applied (0: none)
  long long farmVersion = 0;
  // The agent's result as it reports it ("starting", "applied",
  // "refused", ...) and the reason that goes with it.
  std::string state;
  std::string error;
  bool drifted = false;
  // The host's wave (farm/rollout.h).
  int wave = 1;
  // Whether the store answered in this round.
  bool reached = true;
  // When it answered by refusing this agent (its user, password,
  // certificate or a permission): what it refused.
  std::string refusal;
};

// Tells the events between two snapshots and keeps what the metrics
// need. Times are seconds since the epoch, handed in.
class AgentEvents {
 public:
  AgentEvents(AgentLog* log, const std::string& file, const std::string& endpoints);

  void Started(const std::string& farm, const std::string& host, long long now);
  void Round(const AgentSnapshot& now, long long time);
  void Stopped(const std::string& reason);

  const AgentSnapshot& Last() const { return last_; }
  // Failures by reason ("refused", "reload", "etcd", "rolled-back", or another state's
  // name), counted once each time they start.
  const std::map<std::string, long long>& Failures() const { return failures_; }
  long long LastApplyTime() const { return lastApply_; }
  long long LastReachedTime() const { return lastReached_; }
  long long StartTime() const { return started_; }

 private:
  void Count(const std::string& reason) { ++failures_[reason]; }

  AgentLog* log_;
  std::string file_;
  std::string endpoints_;
  AgentSnapshot last_;
  bool first_ = true;
  long long lastApply_ = 0;
  long long lastReached_ = 0;
  long long lostSince_ = 0;
  long long started_ = 0;
  std::map<std::string, long long> failures_;
};

// The release this agent was built as (debian/changelog's top entry).
const char* AgentRelease();

}  // namespace corvane

#endif  // CORVANE_SYNC_AGENT_LOG_H_
