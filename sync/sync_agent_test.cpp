/*
 * Checks two refusals made on local input alone: a record turned down by its version, signature or
 * claimed size, and a start turned down over its wave setting. The first test makes a key pair in
 * a scratch directory, signs records in memory and runs a table of them through RecordRefusal,
 * against one store that trusts the key and one that trusts none. The second hands FromCommandLine
 * a command line complete but for a usable wave.
 */
#include "sync/sync_agent.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/testing/test_files.h"

namespace corvane {
namespace {

using testing_files::ScratchDir;

// What an agent refuses on a record's word alone, before it fetches a
// chunk, and which reason it gives first when several hold.
TEST(AgentRecordRefusal, LowerVersionsForeignSignaturesAndOversizedRecordsAreRefusedFirst) {
  ScratchDir dir;
  std::string id;
  std::string problem;
  ASSERT_TRUE(FarmKeys::MakeKeyPair(dir.Path(), &id, &problem)) << problem;
  FarmSettings settings;
  settings.name = "web";
  settings.endpoints = "http://127.0.0.1:1";
  ASSERT_TRUE(settings.keys.LoadSigningKey(dir.File("farm.key"), &problem)) << problem;
  // Copied after the key is loaded and then stripped of it, so the two stores differ in nothing
  // but the trusted keys.
  FarmSettings unchecked = settings;
  unchecked.keys = FarmKeys();
  const FarmStore withKeys(settings);
  const FarmStore without(unchecked);

  FarmVersion good;
  good.version = 7;
  good.digest = std::string(64, 'a');
  good.size = 1000;
  good.chunks = {std::string(64, 'b')};
  good.time = 1797000000;
  // Signed once the fields are filled in, because a signature covers the values present at
  // signing.
  settings.keys.Sign("web", &good);
  FarmVersion unsignedRecord = good;
  unsignedRecord.signature.clear();
  unsignedRecord.key.clear();
  FarmVersion huge = good;
  huge.size = 1LL << 40;
  huge.chunks.assign(20000, good.chunks[0]);
  // The copy still carries the signature of the small record, so it is signed anew; otherwise the
  // store with keys would refuse it for its signature and the size limit would not be reached.
  settings.keys.Sign("web", &huge);

  const struct {
    const char* what;
    const FarmStore* store;
    const FarmVersion* record;
    long long applied;
    const char* says;  // empty: read on
  } kCases[] = {
      {"none applied yet", &withKeys, &good, 0, ""},
      {"the version applied again", &withKeys, &good, 7, ""},
      {"a newer version", &withKeys, &good, 6, ""},
      {"a lower version", &withKeys, &good, 8,
       "version 7 is lower than version 8, which this host applied: the way back is a new "
       "version"},
      {"lower and unsigned: the rollback is told", &withKeys, &unsignedRecord, 9,
       "version 7 is lower than version 9"},
      {"unsigned, keys trusted", &withKeys, &unsignedRecord, 0,
       "signature: version 7 is not signed"},
      {"unsigned, no key trusted", &without, &unsignedRecord, 0, ""},
      {"lower, no key trusted", &without, &unsignedRecord, 8, "version 7 is lower than version 8"},
      {"signed and claiming 1 TiB", &withKeys, &huge, 0, "version 7 claims 1099511627776 bytes"},
      {"unsigned and claiming 1 TiB", &without, &huge, 0, "version 7 claims 1099511627776 bytes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string refusal = RecordRefusal(*c.store, *c.record, c.applied);
    // An empty expectation needs its own branch, since every text starts with the empty one and
    // the prefix test would pass on any refusal.
    if (*c.says == '\0') {
      EXPECT_EQ(refusal, "");
    } else {
      // Searching backwards from position 0 can match only there, so this tests a prefix and a row
      // may give just the start of the message.
      EXPECT_EQ(refusal.rfind(c.says, 0), 0u) << refusal;
    }
  }
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// A wave out of 0 to 9 stops the agent at its start, naming the setting,
// before anything else is read.
TEST(AgentSettings, AWaveOutOfRangeRefusesToStartNamingIt) {
  // Just past either end, not a number, a leading zero, nothing, and a trailing space: only a bare
  // digit may pass.
  for (const char* wave : {"10", "-1", "x", "01", "", "1 "}) {
    SCOPED_TRACE(wave);
    const char* argv[] = {"corvane-syncd",
                          "--farm",
                          "web",
                          "--endpoints",
                          "http://127.0.0.1:1",
                          "--file",
                          "/nil/f",
                          "--host",
                          "h1",
                          "--wave",
                          wave};
    SyncSettings settings;
    std::string problem;
    EXPECT_FALSE(SyncSettings::FromCommandLine(sizeof argv / sizeof argv[0],
                                               const_cast<char**>(argv), &settings, &problem));
    // Another bad setting would also return false, so the message has to name this one.
    EXPECT_NE(problem.find("CORVANE_SYNC_WAVE"), std::string::npos) << problem;
  }
}

}  // namespace
}  // namespace corvane
