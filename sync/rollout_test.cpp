/*
 * Checks the rollout of a farm version in waves: a single host's decision, the view over all
 * waves, the stored forms of the records and their signatures. Host builds the reports, and kNow
 * is handed in as the time, so that no result depends on the clock. DecideRollout and
 * DescribeRollout get the version record, the promoted version and the reports; the last tests put
 * records through format and parse, or change a signed copy and expect a refusal.
 */
#include "farm/rollout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/testing/test_files.h"
#include "farm/farm_signing.h"

namespace corvane {
namespace {

using testing_files::ScratchDir;

// Makes a report with a live host and no failure unless told otherwise. A failed version also
// brings the error text, part of which a halt case looks for in the reason.
HostReport Host(const char* name, int wave, long long version, AgentResult result,
                long long appliedTime, bool alive = true, long long failedVersion = 0) {
  HostReport report;
  report.name = name;
  report.wave = wave;
  report.version = version;
  report.digest = std::string(64, 'a');
  report.result = result;
  report.appliedTime = appliedTime;
  report.alive = alive;
  report.failedVersion = failedVersion;
  // The report's own time is the same as the apply time, so for a failed host that argument is
  // also the time the view test expects the halt to date from.
  report.time = appliedTime;
  if (failedVersion != 0) report.error = "the health command failed (exit status 1): no answer";
  return report;
}

constexpr long long kNow = 1800000000;
constexpr auto kApplied = AgentResult::kApplied;

// One agent's decision from the reports of the earlier waves and the time:
// apply, wait (with when the wait ends by itself) or halt.
TEST(RolloutDecision, EarlierWavesAndTheTimeDecideApplyWaitOrHalt) {
  struct Case {
    const char* name;
    // Seconds that must pass after the last apply of the earlier wave. With soak 3 and an apply at
    // kNow - 2 the wait ends at kNow + 1; at exactly kNow - 3 it is over.
    long long soak;
    int wave;
    // The version let through by hand; it counts only when equal to the one being rolled out: 7
    // for 7 applies at once, 6 for 7 still waits.
    long long promoted;
    long long version;
    std::vector<HostReport> reports;
    RolloutStep step;
    // 0 where no time can be named: for apply and halt, and for a wait that depends on a host
    // which has not applied yet.
    long long readyAt;
    const char* reasonNames;  // a text the reason must hold ("" none)
  };
  // Only lower waves hold a host back: a rolled-back host in wave 1 does not halt another of wave
  // 1. A host that is gone is passed over while it has merely not applied, but its failure of this
  // version still halts; a failure of 7 does not halt version 8.
  const Case cases[] = {
      {"no earlier waves: a wave-1 host alone",
       3,
       1,
       0,
       7,
       {Host("b", 1, 6, kApplied, kNow - 100)},
       RolloutStep::kApply,
       0,
       ""},
      {"the canary itself goes first",
       3,
       0,
       0,
       7,
       {Host("c", 0, 6, kApplied, kNow - 1)},
       RolloutStep::kApply,
       0,
       ""},
      {"canary applied 2 s ago, soak 3",
       3,
       1,
       0,
       7,
       {Host("c", 0, 7, kApplied, kNow - 2)},
       RolloutStep::kWait,
       kNow + 1,
       ""},
      {"canary applied 4 s ago, soak 3",
       3,
       1,
       0,
       7,
       {Host("c", 0, 7, kApplied, kNow - 4)},
       RolloutStep::kApply,
       0,
       ""},
      {"canary applied exactly the soak ago",
       3,
       1,
       0,
       7,
       {Host("c", 0, 7, kApplied, kNow - 3)},
       RolloutStep::kApply,
       0,
       ""},
      {"the soak counts from the last of the wave",
       3,
       1,
       0,
       7,
       {Host("c1", 0, 7, kApplied, kNow - 10), Host("c2", 0, 7, kApplied, kNow - 1)},
       RolloutStep::kWait,
       kNow + 2,
       ""},
      {"two wave-0 hosts, one not yet",
       3,
       1,
       0,
       7,
       {Host("c1", 0, 7, kApplied, kNow - 10), Host("c2", 0, 6, kApplied, kNow - 100)},
       RolloutStep::kWait,
       0,
       "c2"},
      {"a wave-0 host waiting itself is not applied",
       3,
       2,
       0,
       7,
       {Host("c", 0, 7, kApplied, kNow - 10), Host("m", 1, 6, AgentResult::kWaiting, kNow - 100)},
       RolloutStep::kWait,
       0,
       "host m"},
      {"a wave-0 host rolled back",
       3,
       1,
       0,
       7,
       {Host("c1", 0, 7, kApplied, kNow - 10),
        Host("c2", 0, 6, AgentResult::kRolledBack, kNow - 100, true, 7)},
       RolloutStep::kHalt,
       0,
       "host c2 (wave 0): rolled-back: the health command failed"},
      {"a refused check halts as well",
       3,
       2,
       0,
       7,
       {Host("c", 0, 7, kApplied, kNow - 10),
        Host("m", 1, 6, AgentResult::kRefused, kNow - 100, true, 7)},
       RolloutStep::kHalt,
       0,
       "host m (wave 1): refused"},
      {"a failure stays a halt when its host goes away",
       3,
       1,
       0,
       7,
       {Host("c", 0, 6, AgentResult::kRolledBack, kNow - 100, false, 7)},
       RolloutStep::kHalt,
       0,
       "host c"},
      {"a failure of the same wave does not halt",
       3,
       1,
       0,
       7,
       {Host("c", 0, 7, kApplied, kNow - 10),
        Host("b", 1, 6, AgentResult::kRolledBack, kNow - 100, true, 7)},
       RolloutStep::kApply,
       0,
       ""},
      {"a dead wave-0 host that has not applied is ignored",
       3,
       1,
       0,
       7,
       {Host("c1", 0, 7, kApplied, kNow - 10), Host("c2", 0, 5, kApplied, kNow - 900, false)},
       RolloutStep::kApply,
       0,
       ""},
      {"a wave with no live host is no wave",
       3,
       2,
       0,
       7,
       {Host("c", 0, 5, kApplied, kNow - 900, false), Host("m", 1, 7, kApplied, kNow - 1)},
       RolloutStep::kWait,
       kNow + 2,
       ""},
      {"no live host below at all",
       3,
       1,
       0,
       7,
       {Host("c", 0, 5, kApplied, kNow - 900, false)},
       RolloutStep::kApply,
       0,
       ""},
      {"promote lets it through at once",
       30,
       1,
       7,
       7,
       {Host("c", 0, 7, kApplied, kNow - 1)},
       RolloutStep::kApply,
       0,
       "promoted"},
      {"a promote of another version does not",
       30,
       1,
       6,
       7,
       {Host("c", 0, 7, kApplied, kNow - 1)},
       RolloutStep::kWait,
       kNow + 29,
       ""},
      {"soak 0 is no waves",
       0,
       1,
       0,
       7,
       {Host("c", 0, 6, kApplied, kNow - 100)},
       RolloutStep::kApply,
       0,
       ""},
      {"a newer version after a halt starts again from wave 0",
       3,
       1,
       0,
       8,
       {Host("c", 0, 6, AgentResult::kRolledBack, kNow - 100, true, 7)},
       RolloutStep::kWait,
       0,
       "has not applied version 8"},
      {"and goes on once the canary runs it",
       3,
       1,
       0,
       8,
       {Host("c", 0, 8, kApplied, kNow - 5)},
       RolloutStep::kApply,
       0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FarmVersion record;
    record.version = c.version;
    record.soak = c.soak;
    // The input holds pointers to the record and the reports, both of which outlive the call.
    const RolloutDecision decision =
        DecideRollout(RolloutInput{&record, c.wave, kNow, c.promoted, &c.reports});
    EXPECT_EQ(static_cast<int>(decision.step), static_cast<int>(c.step)) << decision.reason;
    EXPECT_EQ(decision.readyAt, c.readyAt);
    // An empty text is found at position 0 of any reason, so those cases accept whatever it says.
    EXPECT_NE(decision.reason.find(c.reasonNames), std::string::npos) << decision.reason;
  }
}

// The view over all waves counts each wave's hosts and names the failure
// that halted the rollout.
TEST(RolloutView, CountsEachWaveAndNamesTheHalt) {
  FarmVersion record;
  record.version = 7;
  record.soak = 3;
  record.time = kNow - 50;
  // One failed canary, two hosts held behind it and one no longer alive, which the count of wave 1
  // leaves out.
  std::vector<HostReport> reports = {
      Host("c", 0, 6, AgentResult::kRolledBack, kNow - 20, true, 7),
      Host("b1", 1, 6, AgentResult::kWaiting, kNow - 100),
      Host("b2", 1, 6, AgentResult::kWaiting, kNow - 100),
      Host("gone", 1, 5, kApplied, kNow - 900, false),
  };
  Rollout view = DescribeRollout(record, 0, reports, kNow);
  EXPECT_STREQ(RolloutStateText(view.state), "halted");
  EXPECT_NE(view.reason.find("host c (wave 0): rolled-back"), std::string::npos) << view.reason;
  // The halt dates from the failing host's report, not from the record's time of kNow - 50.
  EXPECT_EQ(view.since, kNow - 20);
  ASSERT_EQ(view.waves.size(), 2u);
  EXPECT_EQ(view.waves[0].wave, 0);
  EXPECT_EQ(view.waves[0].hosts, 1);
  EXPECT_EQ(view.waves[0].failed, 1);
  EXPECT_EQ(view.waves[1].hosts, 2);
  EXPECT_EQ(view.waves[1].applied, 0);
  EXPECT_EQ(HostState(reports[0], 7), HostStateId::kRolledBack);
  EXPECT_EQ(HostState(reports[1], 7), HostStateId::kWaiting);

  // Promoted: no longer halted; done once every live host applied it.
  view = DescribeRollout(record, 7, reports, kNow);
  // The promote lifts the halt although the canary's report is unchanged, but neither b1 nor b2
  // has applied version 7.
  EXPECT_STREQ(RolloutStateText(view.state), "rolling");
  reports[1] = Host("b1", 1, 7, kApplied, kNow - 2);
  reports[2] = Host("b2", 1, 7, kApplied, kNow - 1);
  view = DescribeRollout(record, 7, reports, kNow);
  // The canary's report still says rolled back at version 6, and the rollout is expected to be
  // done all the same.
  EXPECT_STREQ(RolloutStateText(view.state), "done");
  EXPECT_EQ(view.since, kNow - 1);
  EXPECT_EQ(view.waves[1].applied, 2);
}

// Reports and records written before waves existed read as wave 1 and no
// soak; what an agent reports reads back the same.
TEST(RolloutRecords, FieldsRoundTripAndOldFormsReadAsDefaults) {
  HostReport old;
  // The report has no wave, applied time or failed version. With this failed result its version,
  // 4, is expected as the failed one.
  ASSERT_TRUE(ParseHostReport(
      R"({"host":"a","version":4,"digest":"","time":5,"result":"reload-failed","error":"x"})",
      &old));
  EXPECT_EQ(old.wave, 1);
  EXPECT_EQ(old.appliedTime, 0);
  EXPECT_EQ(old.failedVersion, 4);
  HostReport report = Host("c", 0, 6, AgentResult::kRolledBack, kNow, true, 7);
  HostReport back;
  ASSERT_TRUE(ParseHostReport(FormatHostReport(report), &back));
  EXPECT_EQ(back.wave, 0);
  EXPECT_EQ(back.appliedTime, kNow);
  EXPECT_EQ(back.failedVersion, 7);
  EXPECT_EQ(back.result, AgentResult::kRolledBack);
  // A wave of 10, -1 or a quoted 0 does not make the report unreadable; the wave falls back to 1.
  for (const char* wave : {"10", "-1", "\"0\""}) {
    HostReport bad;
    ASSERT_TRUE(ParseHostReport(std::string(R"({"host":"a","wave":)") + wave + "}", &bad));
    EXPECT_EQ(bad.wave, 1) << wave;
  }

  FarmVersion record;
  record.version = 3;
  record.digest = std::string(64, 'd');
  record.soak = 60;
  FarmVersion read;
  ASSERT_TRUE(ParseFarmVersion(FormatFarmVersion(record), &read));
  EXPECT_EQ(read.soak, 60);
  // read still holds 60 from the parse before, so the next parse has to put 0 there itself.
  record.soak = 0;
  ASSERT_TRUE(ParseFarmVersion(FormatFarmVersion(record), &read));
  EXPECT_EQ(read.soak, 0);
}

// The soak is signed: a record whose soak was changed does not verify, and
// a promote verifies only as the promote it was signed as.
TEST(RolloutRecords, SoakAndPromoteAreSigned) {
  std::string problem;
  FarmKeys keys;
  ScratchDir dir;
  std::string id;
  ASSERT_TRUE(FarmKeys::MakeKeyPair(dir.Path(), &id, &problem)) << problem;
  ASSERT_TRUE(keys.LoadSigningKey(dir.File("farm.key"), &problem)) << problem;

  FarmVersion record;
  record.version = 3;
  record.digest = std::string(64, 'd');
  record.soak = 60;
  // Puts the signature into the record. The farm's name is an argument here, while a promote
  // carries its own.
  keys.Sign("web", &record);
  EXPECT_EQ(keys.Refusal("web", record), "");
  // The copy keeps the signature made for soak 60, so only the changed field can cause the
  // refusal.
  FarmVersion noSoak = record;
  noSoak.soak = 0;
  EXPECT_NE(keys.Refusal("web", noSoak), "");

  FarmPromote promote;
  promote.farm = "web";
  promote.version = 3;
  promote.time = kNow;
  promote.author = "ann";
  keys.Sign(&promote);
  EXPECT_EQ(keys.Refusal(promote), "");
  // Version and farm are each changed on a copy that keeps the old signature, so a promote cannot
  // be moved to another version or farm.
  FarmPromote moved = promote;
  moved.version = 4;
  EXPECT_NE(keys.Refusal(moved), "");
  FarmPromote elsewhere = promote;
  elsewhere.farm = "mail";
  EXPECT_NE(keys.Refusal(elsewhere), "");
  FarmPromote unsignedPromote = promote;
  // A missing signature has a reason of its own; for the changed copies above any refusal text
  // will do.
  unsignedPromote.signature.clear();
  EXPECT_NE(keys.Refusal(unsignedPromote).find("is not signed"), std::string::npos);
  FarmPromote read;
  // The signature has to survive being written and read, or the promote would be refused here.
  ASSERT_TRUE(ParseFarmPromote(FormatFarmPromote(promote), &read));
  EXPECT_EQ(keys.Refusal(read), "");
}

}  // namespace
}  // namespace corvane
