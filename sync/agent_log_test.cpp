/*
 * Feeds AgentEvents a chain of snapshots and compares the lines that arrive on a Unix socket
 * standing in for the log daemon. TestSyslog has to bind its path before the log first writes,
 * since AgentLog connects at that moment and turns to standard error when it cannot. Shape removes
 * the time and process number, which change between runs. The other tests cover that fallback and
 * the metrics file made from the same events.
 */
#include "sync/agent_log.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/testing/test_files.h"
#include "sync/agent_metrics.h"

namespace corvane {
namespace {

using namespace testing_files;

// A syslog socket of the test's own: every datagram the agent sends.
class TestSyslog {
 public:
  explicit TestSyslog(const std::string& path) : path_(path) {
    // Non-blocking, so that Lines() ends when no datagram is queued instead of waiting for the
    // next.
    socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  ~TestSyslog() {
    close(socket_);
    // Closing a Unix socket leaves its name in the file system.
    unlink(path_.c_str());
  }
  // Takes the queued datagrams away, so each call returns just what was sent since the one before.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    char buffer[2048];
    ssize_t n;
    while ((n = recv(socket_, buffer, sizeof buffer, 0)) > 0) lines.emplace_back(buffer, n);
    return lines;
  }

 private:
  std::string path_;
  int socket_ = -1;
};

AgentLogSettings ToSocket(const std::string& path) {
  AgentLogSettings settings;
  settings.syslogSocket = path;
  return settings;
}

// "<29>Dec 18 03:25:47 corvane-syncd[12]: text" as its priority and text.
std::string Shape(const std::string& line) {
  const std::size_t close = line.find('>');
  const std::size_t tag = line.find(" corvane-syncd[");
  // Searched from the tag on, so a "]: " earlier in the line is not taken.
  const std::size_t colon = line.find("]: ", tag);
  if (close == std::string::npos || tag == std::string::npos || colon == std::string::npos)
    return "malformed: " + line;
  return line.substr(0, close + 1) + " " + line.substr(colon + 3);
}

TEST(AgentLog, EachEventIsOneSyslogLineWithItsPriority) {
  ScratchDir dir;
  TestSyslog syslog(dir.Path() + "/log");
  AgentLog log(ToSocket(dir.Path() + "/log"));
  AgentEvents events(&log, "/srv/f.cfg", "http://e1");
  events.Started("web", "h1", 100);
  AgentSnapshot s;
  s.state = "applied";
  s.version = 4;
  s.farmVersion = 4;
  struct Round {
    const char* what;
    // Each change works on the one snapshot the loop keeps, so the rounds build on each other and
    // their order matters.
    void (*change)(AgentSnapshot*);
    std::vector<std::string> lines;  // "<PRI> text", daemon facility (24 + priority)
  };
  const Round rounds[] = {
      {"first apply",
       [](AgentSnapshot*) {},
       {"<29> applied version 4 to /srv/f.cfg (before: no version)"}},
      {"nothing new", [](AgentSnapshot*) {}, {}},
      {"a newer version",
       [](AgentSnapshot* x) { x->version = x->farmVersion = 5; },
       {"<29> applied version 5 to /srv/f.cfg (before: version 4)"}},
      {"the store lost",
       [](AgentSnapshot* x) { x->reached = false; },
       {"<28> etcd lost: no member of http://e1 answered; the file stays at version 5, retrying"}},
      {"a retry, still lost", [](AgentSnapshot*) {}, {}},
      {"another retry", [](AgentSnapshot*) {}, {}},
      {"the store back",
       [](AgentSnapshot* x) { x->reached = true; },
       {"<29> etcd reached again after 3 s"}},
      {"a version refused",
       [](AgentSnapshot* x) {
         x->farmVersion = 6;
         x->state = "refused";
         // The line break has to arrive as a blank, as the expected text shows.
         x->error = "version 6 is not a whole configuration file\nfake line";
       },
       {"<27> refused version 6: version 6 is not a whole configuration file fake line; the file "
        "stays at version 5"}},
      {"the next version refused for the same reason",
       [](AgentSnapshot* x) { x->farmVersion = 7; },
       {"<27> refused version 7: version 6 is not a whole configuration file fake line; the file "
        "stays at version 5"}},
      {"the same version read again", [](AgentSnapshot*) {}, {}},
      {"the reload fails",
       [](AgentSnapshot* x) {
         // Two changes in one round give two lines, the version first and then the state's error.
         x->version = x->farmVersion = 7;
         x->state = "applied";
         x->error = "the reload command failed (exit status 3)";
       },
       {"<29> applied version 7 to /srv/f.cfg (before: version 5)",
        "<27> reload failed after version 7: the reload command failed (exit status 3)"}},
      {"drift",
       [](AgentSnapshot* x) {
         // Clearing the error while the state stays "applied" and the version stays 7 gives the
         // info line before the drift.
         x->error.clear();
         x->drifted = true;
       },
       {"<30> state applied at version 7",
        "<28> drift: /srv/f.cfg no longer holds version 7 as applied: it was changed by hand"}},
      {"drift repaired",
       [](AgentSnapshot* x) { x->drifted = false; },
       {"<29> drift over: /srv/f.cfg holds version 7 again"}},
      {"rolled back",
       [](AgentSnapshot* x) { x->version = 6; },
       {"<28> rolled back to version 6 from version 7 in /srv/f.cfg"}},
      {"a newer version waits for the earlier waves",
       [](AgentSnapshot* x) {
         x->farmVersion = 8;
         x->state = "waiting";
         x->error = "version 8 waits: host c (wave 0) has not applied version 8 yet";
       },
       {"<30> waiting: version 8 waits: host c (wave 0) has not applied version 8 yet; the file "
        "stays at version 6"}},
      {"the rollout halts",
       [](AgentSnapshot* x) { x->error = "halted: version 8 failed on host c (wave 0)"; },
       {"<28> halted: version 8 failed on host c (wave 0); the file stays at version 6"}},
      {"its health command fails here",
       [](AgentSnapshot* x) {
         // The version stays 6 here: only state and reason change, so the version comparison adds
         // no rollback line.
         x->farmVersion = 9;
         x->state = "rolled-back";
         x->error =
             "version 9: the health command failed (exit status 1); the file before it is back";
       },
       {"<27> rolled back: version 9: the health command failed (exit status 1); the file before "
        "it is back; the file stays at version 6"}},
  };
  // Reading here also empties the socket, so the started line does not show up in the first round.
  EXPECT_EQ(std::vector<std::string>{"<29> started: release " + std::string(AgentRelease()) +
                                     ", farm web, host h1, file /srv/f.cfg, etcd http://e1"},
            [&] {
              std::vector<std::string> shaped;
              for (const std::string& line : syslog.Lines()) shaped.push_back(Shape(line));
              return shaped;
            }());
  long long time = 100;
  for (const Round& round : rounds) {
    round.change(&s);
    // Time goes up by one a round: lost at 104 and back at 107, which is the "3 s" expected above.
    events.Round(s, ++time);
    std::vector<std::string> shaped;
    for (const std::string& line : syslog.Lines()) shaped.push_back(Shape(line));
    EXPECT_EQ(round.lines, shaped) << round.what;
  }
  events.Stopped("asked to stop");
  const std::vector<std::string> last = syslog.Lines();
  ASSERT_EQ(1u, last.size());
  EXPECT_EQ("<29> stopped (asked to stop): release " + std::string(AgentRelease()) +
                ", version 6 applied",
            Shape(last[0]));
  // Checked on the raw line, because Shape drops the process number.
  EXPECT_NE(std::string::npos, last[0].find("corvane-syncd[" + std::to_string(getpid()) + "]: "));
  // Three rounds without the store are one failure, and the two refused versions count as two
  // though the text was the same.
  EXPECT_EQ(1, events.Failures().at("etcd"));
  EXPECT_EQ(2, events.Failures().at("refused"));
  EXPECT_EQ(1, events.Failures().at("reload"));
  EXPECT_EQ(1, events.Failures().at("rolled-back"));
  // count() and not at(): a wait must not even create the entry.
  EXPECT_EQ(0u, events.Failures().count("waiting"));
  EXPECT_EQ(time, events.LastReachedTime());
}

TEST(AgentLog, ALineTheSyslogSocketCannotTakeGoesToStandardError) {
  ScratchDir dir;
  // No socket is bound at this path, so the connect fails and the line takes the other way.
  AgentLog log(ToSocket(dir.Path() + "/no-daemon-here"));
  testing::internal::CaptureStderr();
  log.Write(LogPriority::kWarning, "etcd lost");
  EXPECT_EQ("<4>corvane-syncd: etcd lost\n", testing::internal::GetCapturedStderr());
}

TEST(AgentLog, MetricsFileIsReplacedWholeAndNamesTheState) {
  ScratchDir dir;
  AgentLogSettings settings = ToSocket(dir.Path() + "/none");
  AgentLog log(settings);
  AgentEvents events(&log, "f", "e");
  AgentSnapshot s;
  s.state = "some-later-state";
  s.version = 3;
  // With no socket to write to, the round's lines go to standard error; the capture keeps them out
  // of the test's output.
  testing::internal::CaptureStderr();
  events.Round(s, 50);
  testing::internal::GetCapturedStderr();
  const std::string path = dir.Path() + "/agent.prom";
  std::string problem;
  // The quote in the host name has to come out as \" in the label.
  ASSERT_TRUE(ReplaceMetricsFile(path, FormatAgentMetrics(events, "web", "h\"1"), &problem));
  const std::string text = ReadWholeFile(path);
  EXPECT_NE(std::string::npos,
            text.find("corvane_sync_applied_version{farm=\"web\",host=\"h\\\"1\"} 3\n"));
  // A state outside the known list gets a series of its own at 1 while the known ones stay at 0.
  EXPECT_NE(std::string::npos, text.find("state=\"some-later-state\"} 1\n"));
  EXPECT_NE(std::string::npos, text.find("state=\"applied\"} 0\n"));
  EXPECT_FALSE(FileExists(path + ".tmp"));
  // The directory is missing, so opening the temporary file fails and the problem names that file.
  EXPECT_FALSE(ReplaceMetricsFile(dir.Path() + "/missing/agent.prom", "x", &problem));
  EXPECT_NE(std::string::npos, problem.find("/missing/agent.prom.tmp: "));
}

}  // namespace
}  // namespace corvane
