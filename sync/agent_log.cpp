/*
 * Turns the agent's state after each round into log lines and failure counts. AgentEvents keeps
 * the last snapshot, compares the new one with it in Round and passes the changes worth a line to
 * AgentLog::Write, which blanks control characters and sends the line to the syslog socket or to
 * standard error. Started sets the start time, and Stopped reports the version of the last
 * snapshot. The times of loss, apply and last contact stay in AgentEvents between rounds.
 */
#include "sync/agent_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace corvane {

namespace {

constexpr int kFacilityDaemon = 3;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A line is one line: a reason that holds a line break or another control
// character (a command's words, a path) cannot start a line of its own.
std::string OneLine(const std::string& text) {
  std::string line = text;
  for (char& c : line) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, compare
    // below 0x20 and be blanked.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return line;
}

std::string Number(long long value) { return std::to_string(value); }

std::string VersionText(long long version) {
  return version > 0 ? "version " + Number(version) : "no version";
}

// What the file is left as while a problem lasts.
std::string Stays(long long version) {
  return version > 0 ? "the file stays at version " + Number(version) : "the file stays as it is";
}

}  // namespace

const char* AgentRelease() { return CORVANE_RELEASE; }

AgentLogSettings AgentLogSettings::FromEnvironment() {
  AgentLogSettings settings;
  const std::string chosen = Env("CORVANE_SYNC_LOG");
  if (chosen == "stderr") {
    settings.toStandardError = true;
  } else if (chosen != "syslog") {
    // Reached when the variable is unset, empty or holds another word; "syslog" skips it, so the
    // socket is used even under the journal.
    settings.toStandardError = !Env("JOURNAL_STREAM").empty();
  }
  const std::string socket = Env("CORVANE_SYNC_SYSLOG_SOCKET");
  if (!socket.empty()) settings.syslogSocket = socket;
  settings.metricsFile = Env("CORVANE_SYNC_METRICS");
  return settings;
}

AgentLog::AgentLog(const AgentLogSettings& settings) : settings_(settings) {}

AgentLog::~AgentLog() {
  if (socket_ >= 0) close(socket_);
}

bool AgentLog::SendToSyslog(const std::string& line) {
  // The socket stays open between lines, so the first attempt may meet a connection whose other
  // end is gone; the second starts from a new one. A failed connect returns at once and leaves the
  // fallback to Write.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (socket_ < 0) {
      socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (socket_ < 0) return false;
      sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      if (settings_.syslogSocket.size() >= sizeof address.sun_path) return false;
      std::memcpy(address.sun_path, settings_.syslogSocket.c_str(),
                  settings_.syslogSocket.size() + 1);
      if (connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(socket_);
        socket_ = -1;
        return false;
      }
    }
    // Each send is one datagram and so one line. MSG_NOSIGNAL makes a closed peer an error return
    // instead of a SIGPIPE, which would end the process by default.
    if (send(socket_, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size()))
      return true;
    // The log daemon restarted: connect again once.
    close(socket_);
    socket_ = -1;
  }
  return false;
}

void AgentLog::Write(LogPriority priority, const std::string& text) {
  const int level = static_cast<int>(priority);
  const std::string message = OneLine(text);
  if (!settings_.toStandardError) {
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm parts;
    if (localtime_r(&now, &parts) != nullptr)
      std::strftime(stamp, sizeof stamp, "%b %e %T", &parts);
    // The number is facility times 8 plus level: 3 * 8 + 5 = 29 for a notice.
    const std::string line = "<" + Number(kFacilityDaemon * 8 + level) + ">" + stamp +
                             " corvane-syncd[" + Number(getpid()) + "]: " + message;
    if (SendToSyslog(line)) return;
  }
  // Here the number is the bare level, such as <4> for a warning, and the line needs its own line
  // break.
  const std::string line = "<" + Number(level) + ">corvane-syncd: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

AgentEvents::AgentEvents(AgentLog* log, const std::string& file, const std::string& endpoints)
    : log_(log), file_(file), endpoints_(endpoints) {
  // With the defaults of AgentSnapshot this is the state before the first round: version 0 and the
  // store taken as reached, so a first round without an answer counts as a loss.
  last_.state = "starting";
}

void AgentEvents::Started(const std::string& farm, const std::string& host, long long now) {
  started_ = now;
  log_->Write(LogPriority::kNotice, "started: release " + std::string(AgentRelease()) + ", farm " +
                                        farm + ", host " + host + ", file " + file_ + ", etcd " +
                                        endpoints_);
}

void AgentEvents::Round(const AgentSnapshot& now, long long time) {
  // A copy, because last_ is replaced before the comparisons below.
  const AgentSnapshot was = last_;
  last_ = now;
  if (now.reached) lastReached_ = time;
  if (!now.reached && !now.refusal.empty()) {
    // A refusal is no outage: it lasts until an administrator mends the
    // user, its password, a certificate or a role.
    if (now.refusal != was.refusal) {
      if (was.reached) lostSince_ = time;
      Count("etcd-refused");
      log_->Write(LogPriority::kError, now.refusal + "; " + Stays(now.version) + ", retrying");
    }
  } else if ((was.reached || !was.refusal.empty()) && !now.reached) {
    // Coming from a refusal, lostSince_ keeps the time contact was first lost, so the seconds told
    // later cover both.
    if (was.reached) lostSince_ = time;
    Count("etcd");
    log_->Write(LogPriority::kWarning, "etcd lost: no member of " + endpoints_ + " answered; " +
                                           Stays(now.version) + ", retrying");
  } else if (!was.reached && now.reached && !was.refusal.empty()) {
    log_->Write(LogPriority::kNotice,
                "etcd takes this agent again after " + Number(time - lostSince_) + " s");
  } else if (!was.reached && now.reached) {
    log_->Write(LogPriority::kNotice,
                "etcd reached again after " + Number(time - lostSince_) + " s");
  }
  // A fall to version 0 writes nothing here. From 0 to 4 is an apply with "before: no version",
  // from 7 to 6 a rollback.
  if (now.version != was.version && now.version > 0) {
    lastApply_ = time;
    if (was.version > now.version) {
      log_->Write(LogPriority::kWarning, "rolled back to version " + Number(now.version) +
                                             " from version " + Number(was.version) + " in " +
                                             file_);
    } else {
      log_->Write(LogPriority::kNotice, "applied version " + Number(now.version) + " to " + file_ +
                                            " (before: " + VersionText(was.version) + ")");
    }
  }
  // A newer version refused for the same reason is a refusal of its own.
  const bool refusedAgain = now.state == "refused" && now.farmVersion != was.farmVersion;
  // Needs a change: state, reason or, for a refusal, the farm's version. Refusals of 6 and then 7
  // with the same text count as two.
  if (now.state != was.state || now.error != was.error || refusedAgain) {
    if (now.state == "refused") {
      Count("refused");
      log_->Write(LogPriority::kError, "refused version " + Number(now.farmVersion) + ": " +
                                           now.error + "; " + Stays(now.version));
    } else if (now.state == "rolled-back") {
      Count("rolled-back");
      log_->Write(LogPriority::kError, "rolled back: " + now.error + "; " + Stays(now.version));
    } else if (now.state == "waiting") {
      // Held back by the rollout: a halt is worth a look, a wait is not.
      const bool halted = now.error.compare(0, 8, "halted: ") == 0;
      // A halt's text already begins with its own word, so only a plain wait gets the prefix.
      // Neither is counted as a failure.
      log_->Write(halted ? LogPriority::kWarning : LogPriority::kInfo,
                  (halted ? "" : "waiting: ") + now.error + "; " + Stays(now.version));
    } else if (!now.error.empty() && (now.state == "applied" || now.state == "reload-failed")) {
      // State "applied" with an error is a failed reload just as "reload-failed" is, and both
      // count under one reason.
      Count("reload");
      log_->Write(LogPriority::kError,
                  "reload failed after " + VersionText(now.version) + ": " + now.error);
    } else if (!now.error.empty()) {
      // A state without a branch of its own is counted under its own name.
      Count(now.state);
      log_->Write(LogPriority::kWarning, "state " + now.state + ": " + now.error);
    } else if (!(now.state == "applied" && now.version != was.version)) {
      // Back to a state without an error; an apply has said so already.
      log_->Write(LogPriority::kInfo, "state " + now.state + " at " + VersionText(now.version));
    }
  }
  // Only the change is told; a drift that lasts stays silent.
  if (!was.drifted && now.drifted) {
    log_->Write(LogPriority::kWarning, "drift: " + file_ + " no longer holds " +
                                           VersionText(now.version) +
                                           " as applied: it was changed by hand");
  } else if (was.drifted && !now.drifted) {
    log_->Write(LogPriority::kNotice,
                "drift over: " + file_ + " holds " + VersionText(now.version) + " again");
  }
}

void AgentEvents::Stopped(const std::string& reason) {
  log_->Write(LogPriority::kNotice, "stopped (" + reason + "): release " +
                                        std::string(AgentRelease()) + ", " +
                                        VersionText(last_.version) + " applied");
}

}  // namespace corvane
