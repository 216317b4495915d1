#include "farm/farm_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>
#include <string>

#include "archive/testing/test_files.h"
#include "farm/etcd_client.h"
#include "farm/testing/loopback_gateway.h"

namespace corvane {
namespace {

using testing_files::ScratchDir;
using testing_files::WriteWholeFile;

TEST(FarmBase64, RoundTripsEveryLengthAndRefusesWhatIsNotBase64) {
  struct Case {
    std::string bytes;
    const char* text;
  };
  const Case cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="},
                        {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"},
                        {std::string("\0\xff\x10", 3), "AP8Q"}};
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeBase64(c.bytes), c.text);
    std::string back;
    ASSERT_TRUE(DecodeBase64(c.text, &back)) << c.text;
    EXPECT_EQ(back, c.bytes);
  }
  for (const char* bad : {"Zg=", "Z===", "Zg=a", "Zm9v!A==", "=Zm9", "Zm 9"}) {
    std::string out;
    EXPECT_FALSE(DecodeBase64(bad, &out)) << bad;
  }
}

TEST(FarmRecord, ReadsBackWhatItWritesAndRefusesWhatIsNotARecord) {
  FarmVersion record;
  record.version = 12;
  record.digest = std::string(64, 'a');
  record.size = 899;
  record.chunks = {std::string(64, 'b'), std::string(64, 'c')};
  record.author = "alice \"quoted\"";
  record.address = "10.0.0.1";
  record.action = "DoAddSite";
  record.summary = "site a.test added";
  record.time = 1797000000;
  FarmVersion back;
  ASSERT_TRUE(ParseFarmVersion(FormatFarmVersion(record), &back));
  EXPECT_EQ(back.version, 12);
  EXPECT_EQ(back.digest, record.digest);
  EXPECT_EQ(back.size, 899);
  EXPECT_EQ(back.chunks, record.chunks);
  EXPECT_EQ(back.author, record.author);
  EXPECT_EQ(back.summary, record.summary);
  EXPECT_EQ(back.time, record.time);

  const std::string digest(64, 'a');
  const char* bad[] = {
      "",
      "[]",
      "{\"version\": 0, \"digest\": \""
      "aaaa\", \"size\": 1, \"chunks\": []}",
      "{\"version\": 1, \"digest\": \"not hex\", \"size\": 1, \"chunks\": []}",
      "{\"version\": \"1\", \"size\": 1, \"chunks\": []}",
  };
  for (const char* text : bad) {
    FarmVersion out;
    EXPECT_FALSE(ParseFarmVersion(text, &out)) << text;
  }
  const std::string noChunks = "{\"version\": 2, \"digest\": \"" + digest + "\", \"size\": 1}";
  const std::string badChunk =
      "{\"version\": 2, \"digest\": \"" + digest + "\", \"size\": 1, \"chunks\": [\"x\"]}";
  const std::string negative =
      "{\"version\": 2, \"digest\": \"" + digest + "\", \"size\": -1, \"chunks\": []}";
  for (const std::string& text : {noChunks, badChunk, negative}) {
    FarmVersion out;
    EXPECT_FALSE(ParseFarmVersion(text, &out)) << text;
  }
}

TEST(FarmHosts, StateTakesOfflineFirstThenRefusedReloadFailedEmptyDriftedAndBehind) {
  struct Case {
    bool alive;
    AgentResult result;
    bool drifted;
    long long version;
    long long farm;
    HostStateId state;
  };
  using R = AgentResult;
  using S = HostStateId;
  const Case cases[] = {
      {false, R::kApplied, false, 7, 7, S::kOffline},
      {false, R::kReloadFailed, true, 3, 7, S::kOffline},
      {true, R::kRefused, true, 3, 7, S::kRefused},
      {true, R::kRefused, false, 0, 7, S::kRefused},
      // The file is the farm's version, the filter never loaded it.
      {true, R::kReloadFailed, false, 7, 7, S::kReloadFailed},
      {true, R::kApplied, true, 7, 7, S::kDrifted},
      {true, R::kApplied, true, 3, 7, S::kDrifted},
      {true, R::kApplied, false, 6, 7, S::kBehind},
      {true, R::kApplied, false, 7, 7, S::kInStep},
      // Nothing applied is empty, also while the farm holds nothing.
      {true, R::kStarting, false, 0, 7, S::kEmpty},
      {true, R::kStarting, false, 0, 0, S::kEmpty},
      {true, R::kApplied, false, 0, 0, S::kEmpty},
  };
  for (const Case& c : cases) {
    HostReport report;
    report.name = "h1";
    report.alive = c.alive;
    report.result = c.result;
    report.drifted = c.drifted;
    report.version = c.version;
    report.digest = c.version > 0 ? std::string(64, 'a') : "";
    report.exitStatus = c.result == R::kReloadFailed ? 3 : -1;
    EXPECT_STREQ(HostStateText(HostState(report, c.farm)), HostStateText(c.state))
        << AgentResultText(c.result) << " " << c.version;
    HostReport back;
    ASSERT_TRUE(ParseHostReport(FormatHostReport(report), &back));
    EXPECT_EQ(back.version, c.version);
    EXPECT_EQ(back.result, c.result);
    EXPECT_EQ(back.drifted, c.drifted);
    EXPECT_EQ(back.exitStatus, report.exitStatus);
  }
  // A result this agent does not know (a newer agent's) reads as starting,
  // a status out of range as none.
  HostReport odd;
  ASSERT_TRUE(ParseHostReport(
      "{\"host\":\"h9\",\"version\":2,\"result\":\"exploded\",\"exitStatus\":999}", &odd));
  EXPECT_EQ(odd.result, AgentResult::kStarting);
  EXPECT_EQ(odd.exitStatus, -1);
}

// Neither set is no farm; anything but a usable name and usable
// endpoints is wrong, with a problem that names the setting, never no farm.
TEST(FarmSettings, AreNoFarmAFarmOrWrongNamingTheSetting) {
  using Read = FarmSettings::Read;
  const struct {
    const char* name;  // null: not set
    const char* endpoints;
    Read read;
    const char* named;  // in the problem
    const char* taken;  // the endpoints as taken
  } kCases[] = {
      {nullptr, nullptr, Read::kNone, "", ""},
      {"web-1.prod_a", "http://127.0.0.1:2379", Read::kFarm, "", "http://127.0.0.1:2379"},
      {"web", " http://a:1/ , http://[::1]:2379,,http://b", Read::kFarm, "",
       "http://a:1/,http://[::1]:2379,http://b"},
      {nullptr, "http://127.0.0.1:2379", Read::kWrong, "CORVANE_FARM is not", ""},
      {"web", nullptr, Read::kWrong, "CORVANE_ETCD_ENDPOINTS is not", ""},
      {"web", "", Read::kWrong, "names no endpoint", ""},
      {"web", " , ", Read::kWrong, "names no endpoint", ""},
      {"", "http://127.0.0.1:2379", Read::kWrong, "CORVANE_FARM=\"\" is not a farm name", ""},
      {"web/1", "http://127.0.0.1:2379", Read::kWrong, "CORVANE_FARM=\"web/1\"", ""},
      {"..", "http://127.0.0.1:2379", Read::kWrong, "CORVANE_FARM=\"..\"", ""},
      {"../x", "http://127.0.0.1:2379", Read::kWrong, "CORVANE_FARM=\"../x\"", ""},
      {"x y", "http://127.0.0.1:2379", Read::kWrong, "CORVANE_FARM=\"x y\"", ""},
      {"web", "127.0.0.1:2379", Read::kWrong, "names \"127.0.0.1:2379\"", ""},
      {"web", "http://a:1,ftp://b:2", Read::kWrong, "names \"ftp://b:2\"", ""},
      {"web", "http://a:0", Read::kWrong, "names \"http://a:0\"", ""},
      {"web", "http://a:65536", Read::kWrong, "names \"http://a:65536\"", ""},
      {"web", "http://user@a:1", Read::kWrong, "names \"http://user@a:1\"", ""},
      {"web", "http://a:1/v3", Read::kWrong, "names \"http://a:1/v3\"", ""},
      {"web", "http://", Read::kWrong, "names \"http://\"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name ? c.name : "(unset)") + " " +
                 (c.endpoints ? c.endpoints : "(unset)"));
    Settings from;
    if (c.name != nullptr) from.Set("CORVANE_FARM", c.name);
    if (c.endpoints != nullptr) from.Set("CORVANE_ETCD_ENDPOINTS", c.endpoints);
    FarmSettings settings;
    std::string problem;
    EXPECT_EQ(FarmSettings::From(from, &settings, &problem), c.read);
    EXPECT_NE(problem.find(c.named), std::string::npos) << problem;
    EXPECT_EQ(c.read == Read::kWrong, !problem.empty()) << problem;
    if (c.read == Read::kFarm) {
      EXPECT_EQ(settings.endpoints, c.taken);
    }
  }
}

// TLS files and etcd's user: each file is read when the settings are, and
// anything that would have the client fall back to plain HTTP, go without
// a key or a password, or read a file that is not there refuses the farm,
// naming the setting and the file.
TEST(FarmSettings, TlsAndUserSettingsRefuseWhatCannotServe) {
  ScratchDir dir;
  const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  WriteWholeFile(dir.File("ca.pem"), pem);
  WriteWholeFile(dir.File("tool.pem"), pem);
  WriteWholeFile(dir.File("tool.key"),
                 "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n");
  WriteWholeFile(
      dir.File("locked.key"),
      "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIE\n-----END ENCRYPTED PRIVATE KEY-----\n");
  WriteWholeFile(dir.File("password"), "s3cret\n");
  WriteWholeFile(dir.File("empty"), "");
  WriteWholeFile(dir.File("notpem"), "just text\n");
  const std::string ca = dir.File("ca.pem");
  const std::string cert = dir.File("tool.pem");
  const std::string key = dir.File("tool.key");
  const std::string password = dir.File("password");
  const std::string missing = dir.File("missing.pem");
  const std::string empty = dir.File("empty");
  const std::string notPem = dir.File("notpem");
  const std::string locked = dir.File("locked.key");
  const char* https = "https://127.0.0.1:2379,https://127.0.0.1:2381";
  const char* http = "http://127.0.0.1:2379";
  const struct {
    const char* endpoints;
    // CACERT, CERT, KEY, USER, PASSWORD_FILE (null: not set)
    const char* values[5];
    bool usable;
    const char* named;  // in the problem, beside the setting
  } kCases[] = {
      {https, {nullptr, nullptr, nullptr, nullptr, nullptr}, true, ""},
      // The system's CAs, when no CA file is given.
      {https, {nullptr, cert.c_str(), key.c_str(), nullptr, nullptr}, true, ""},
      {https, {ca.c_str(), cert.c_str(), key.c_str(), "corvane-tool", password.c_str()}, true, ""},
      {https, {ca.c_str(), nullptr, nullptr, "corvane-tool", password.c_str()}, true, ""},
      {https,
       {missing.c_str(), nullptr, nullptr, nullptr, nullptr},
       false,
       "CORVANE_ETCD_CACERT names \""},
      {https, {dir.Path().c_str(), nullptr, nullptr, nullptr, nullptr}, false, "not a file"},
      {https, {empty.c_str(), nullptr, nullptr, nullptr, nullptr}, false, "is empty"},
      {https, {notPem.c_str(), nullptr, nullptr, nullptr, nullptr}, false, "not a PEM file"},
      {https, {"", nullptr, nullptr, nullptr, nullptr}, false, "CORVANE_ETCD_CACERT is set, but"},
      {https,
       {ca.c_str(), missing.c_str(), key.c_str(), nullptr, nullptr},
       false,
       "CORVANE_ETCD_CERT names \""},
      {https,
       {ca.c_str(), cert.c_str(), missing.c_str(), nullptr, nullptr},
       false,
       "CORVANE_ETCD_KEY names \""},
      {https, {ca.c_str(), cert.c_str(), locked.c_str(), nullptr, nullptr}, false, "is encrypted"},
      {https,
       {ca.c_str(), cert.c_str(), nullptr, nullptr, nullptr},
       false,
       "CORVANE_ETCD_KEY is not"},
      {https,
       {ca.c_str(), nullptr, key.c_str(), nullptr, nullptr},
       false,
       "CORVANE_ETCD_CERT is not"},
      {https,
       {nullptr, nullptr, nullptr, "corvane-tool", nullptr},
       false,
       "CORVANE_ETCD_PASSWORD_FILE is not"},
      {https,
       {nullptr, nullptr, nullptr, nullptr, password.c_str()},
       false,
       "CORVANE_ETCD_USER is not"},
      {https,
       {nullptr, nullptr, nullptr, "corvane-tool", missing.c_str()},
       false,
       "CORVANE_ETCD_PASSWORD_FILE names \""},
      {https, {nullptr, nullptr, nullptr, "corvane-tool", empty.c_str()}, false, "is empty"},
      {https,
       {nullptr, nullptr, nullptr, "tool <b>", password.c_str()},
       false,
       "CORVANE_ETCD_USER=\"tool <b>\""},
      // Never plain HTTP under TLS settings or a password, nor one plain
      // member among TLS ones.
      {http,
       {ca.c_str(), nullptr, nullptr, nullptr, nullptr},
       false,
       "CORVANE_ETCD_CACERT is set, but CORVANE_ETCD_ENDPOINTS names \"http://127.0.0.1:2379\""},
      {http,
       {nullptr, cert.c_str(), key.c_str(), nullptr, nullptr},
       false,
       "CORVANE_ETCD_CERT is set, but"},
      {http,
       {nullptr, nullptr, nullptr, "corvane-tool", password.c_str()},
       false,
       "a password is sent only over https://"},
      {"https://a:1,http://b:2",
       {nullptr, nullptr, nullptr, nullptr, nullptr},
       false,
       "mixes https:// and http://"},
  };
  const char* names[] = {"CORVANE_ETCD_CACERT", "CORVANE_ETCD_CERT", "CORVANE_ETCD_KEY",
                         "CORVANE_ETCD_USER", "CORVANE_ETCD_PASSWORD_FILE"};
  for (const auto& c : kCases) {
    Settings from;
    from.Set("CORVANE_FARM", "web");
    from.Set("CORVANE_ETCD_ENDPOINTS", c.endpoints);
    std::string trace = c.endpoints;
    for (int i = 0; i < 5; ++i) {
      if (c.values[i] == nullptr) continue;
      from.Set(names[i], c.values[i]);
      trace += std::string(" ") + names[i] + "=" + c.values[i];
    }
    SCOPED_TRACE(trace);
    FarmSettings settings;
    std::string problem;
    EXPECT_EQ(FarmSettings::From(from, &settings, &problem),
              c.usable ? FarmSettings::Read::kFarm : FarmSettings::Read::kWrong);
    EXPECT_NE(problem.find(c.named), std::string::npos) << problem;
    EXPECT_EQ(problem.find("s3cret"), std::string::npos) << problem;
    if (c.usable) {
      EXPECT_EQ(settings.access.caCert, c.values[0] ? c.values[0] : "");
      EXPECT_EQ(settings.access.passwordFile, c.values[4] ? c.values[4] : "");
    }
  }
}

TEST(FarmSettings, SoakIsAWholeNumberOfSecondsOrWrongNamingIt) {
  const struct {
    const char* soak;  // null: not set
    long long taken;   // -1: wrong
  } kCases[] = {
      {nullptr, 60}, {"0", 0},   {"3", 3},    {"604800", 604800}, {"604801", -1},
      {"", -1},      {"-1", -1}, {"1.5", -1}, {" 3", -1},         {"99999999999", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.soak ? c.soak : "(unset)");
    Settings from;
    from.Set("CORVANE_FARM", "web");
    from.Set("CORVANE_ETCD_ENDPOINTS", "http://127.0.0.1:2379");
    if (c.soak != nullptr) from.Set("CORVANE_FARM_SOAK", c.soak);
    FarmSettings settings;
    std::string problem;
    const FarmSettings::Read read = FarmSettings::From(from, &settings, &problem);
    if (c.taken < 0) {
      EXPECT_EQ(read, FarmSettings::Read::kWrong);
      EXPECT_NE(problem.find("CORVANE_FARM_SOAK"), std::string::npos) << problem;
    } else {
      EXPECT_EQ(read, FarmSettings::Read::kFarm) << problem;
      EXPECT_EQ(settings.soak, c.taken);
    }
  }
}

TEST(FarmSettings, KeepIsAWholeNumberOfVersionsOrWrongNamingIt) {
  const struct {
    const char* keep;  // null: not set
    long long taken;   // 0: wrong
  } kCases[] = {
      {nullptr, 100}, {"1", 1},   {"20", 20}, {"1000000", 1000000}, {"0", 0},           {"", 0},
      {"-5", 0},      {"20x", 0}, {" 20", 0}, {"1000001", 0},       {"99999999999", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.keep ? c.keep : "(unset)");
    Settings from;
    from.Set("CORVANE_FARM", "web");
    from.Set("CORVANE_ETCD_ENDPOINTS", "http://127.0.0.1:2379");
    if (c.keep != nullptr) from.Set("CORVANE_FARM_KEEP", c.keep);
    FarmSettings settings;
    std::string problem;
    const FarmSettings::Read read = FarmSettings::From(from, &settings, &problem);
    if (c.taken == 0) {
      EXPECT_EQ(read, FarmSettings::Read::kWrong);
      EXPECT_NE(problem.find("CORVANE_FARM_KEEP"), std::string::npos) << problem;
    } else {
      EXPECT_EQ(read, FarmSettings::Read::kFarm) << problem;
      EXPECT_EQ(settings.keep, c.taken);
    }
  }
}

// etcd's refusals are told as refusals, naming the user and the key, and
// never as a store that cannot be reached; a member that does not answer
// still is. A loopback listener that answers as etcd's gateway does.
TEST(FarmStore, RefusalsAreToldAsRefusals) {
  struct Answer {
    const char* status;
    const char* body;
    const char* refusal;  // "" : the store is unreachable
  };
  const Answer kAnswers[] = {
      {"403 Forbidden",
       "{\"error\":\"etcdserver: permission denied\",\"message\":\"etcdserver: permission "
       "denied\",\"code\":7}",
       "etcd refused a client without a user: permission denied on /corvane/web/current"},
      {"400 Bad Request",
       "{\"error\":\"etcdserver: user name is empty\",\"message\":\"etcdserver: user name is "
       "empty\",\"code\":3}",
       "etcd refused a client without a user: user name is empty"},
      {"400 Bad Request", "<b>odd</b> & text\n",
       "etcd refused a client without a user: ?b?odd?/b? ? text"},
      // A member shutting down answers in 4xx too: it is no refusal.
      {"499 Client Closed Request",
       "{\"error\":\"grpc: the client connection is closing\",\"message\":\"grpc: the client "
       "connection is closing\",\"code\":1}",
       ""},
      {"503 Service Unavailable",
       "{\"error\":\"etcdserver: no leader\",\"message\":\"etcdserver: no leader\",\"code\":14}",
       ""},
  };
  for (const Answer& a : kAnswers) {
    SCOPED_TRACE(a.body);
    // Answers every request it is sent alike.
    testing_farm::LoopbackGateway gateway([&a](const std::string&) {
      return testing_farm::LoopbackGateway::Answer{a.status, a.body};
    });
    FarmSettings settings;
    settings.name = "web";
    settings.endpoints = gateway.Url();
    {
      FarmStore store(settings);
      FarmVersion record;
      const FarmStatus status = store.ReadCurrent(&record, nullptr);
      if (*a.refusal == '\0') {
        EXPECT_EQ(status, FarmStatus::kUnreachable);
      } else {
        EXPECT_EQ(status, FarmStatus::kRefused);
        EXPECT_EQ(store.Refusal(), a.refusal);
      }
    }
  }
}

// Which records and chunks a compaction deletes: the records older than
// the kept ones, and the chunks no kept, newer or current version names.
TEST(FarmCompaction, DeletesOldRecordsAndTheChunksOnlyTheyName) {
  using Records = std::map<long long, std::vector<std::string>>;
  using List = std::vector<std::string>;
  const auto v = [](long long n) { return FarmStore::VersionPart(n); };
  const struct {
    const char* what;
    long long current;
    List currentChunks;
    long long keep;
    Records records;
    List chunks;
    List deleted;
  } kCases[] = {
      {"nothing older than the kept ones",
       3,
       {"c"},
       3,
       {{1, {"a"}}, {2, {"b"}}, {3, {"c"}}},
       {"a", "b", "c"},
       {}},
      {"records past the kept ones go, with the chunks only they name",
       5,
       {"e"},
       2,
       {{1, {"a", "x"}}, {2, {"b"}}, {3, {"x"}}, {4, {"d", "x"}}, {5, {"e"}}},
       {"a", "b", "d", "e", "x"},
       {v(1), v(2), v(3), "blobs/a", "blobs/b"}},
      {"keeping one keeps only current",
       4,
       {"d"},
       1,
       {{3, {"c"}}, {4, {"d"}}},
       {"c", "d"},
       {v(3), "blobs/c"}},
      {"a record newer than current (a repair after the highest) keeps its chunks",
       7,
       {"g"},
       1,
       {{6, {"f"}}, {7, {"g"}}, {9, {"i"}}},
       {"f", "g", "i"},
       {v(6), "blobs/f"}},
      {"current's chunks stay even when its record is gone",
       8,
       {"h"},
       2,
       {},
       {"h", "o"},
       {"blobs/o"}},
      {"an orphan of a publish that lost goes",
       2,
       {"b"},
       5,
       {{1, {"a"}}, {2, {"b"}}},
       {"a", "b", "lost"},
       {"blobs/lost"}},
      {"a kept record that does not read names nothing",
       3,
       {"c"},
       2,
       {{2, {}}, {3, {"c"}}},
       {"b", "c"},
       {"blobs/b"}},
      {"no current: nothing", 0, {}, 2, {{1, {"a"}}}, {"a", "z"}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PlanCompaction(c.current, c.currentChunks, c.keep, c.records, c.chunks).parts,
              c.deleted);
  }
}

TEST(FarmRecord, ADamagedRecordIsNamedForWhatIsWrong) {
  const std::string digest(64, 'a');
  const struct {
    std::string text;
    const char* named;
  } kCases[] = {
      {"", "it is empty"},
      {"{\"version\": \"broken\"", "not a JSON object"},
      {"[1]", "not a JSON object"},
      {"{\"version\": \"7\"}", "its version"},
      {"{\"version\": 7, \"digest\": \"abc\"}", "its digest"},
      {"{\"version\": 7, \"digest\": \"" + digest + "\", \"size\": -1}", "its size"},
      {"{\"version\": 7, \"digest\": \"" + digest + "\", \"size\": 1}", "no list of chunks"},
      {"{\"version\": 7, \"digest\": \"" + digest + "\", \"size\": 1, \"chunks\": [1]}",
       "names one that is not"},
      {"{\"version\": 7, \"digest\": \"" + digest + "\", \"size\": 1, \"chunks\": []}", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::string damage = RecordDamage(c.text);
    if (*c.named == '\0') {
      EXPECT_EQ(damage, "");
    } else {
      EXPECT_NE(damage.find(c.named), std::string::npos) << damage;
    }
  }
}

// With no member listening, every call says so instead of hanging or
// answering something made up.
TEST(FarmStore, AnUnreachableStoreIsToldAsSuch) {
  FarmSettings settings;
  settings.name = "web";
  settings.endpoints = "http://127.0.0.1:1, http://127.0.0.1:2/";
  FarmStore store(settings);
  FarmVersion record;
  EXPECT_EQ(store.ReadCurrent(&record, nullptr), FarmStatus::kUnreachable);
  record.version = 1;
  FileChunker chunker({});
  chunker.Take(reinterpret_cast<const unsigned char*>("text"), 4);
  ChunkedFile file;
  ASSERT_TRUE(chunker.Finish(&file));
  EXPECT_EQ(store.Publish(0, &record, file), FarmStatus::kUnreachable);
  std::vector<HostReport> hosts;
  EXPECT_FALSE(store.ListHosts(&hosts));
  long long last = -1;
  EXPECT_EQ(store.LastRecordedVersion(&last), FarmStatus::kUnreachable);
  EXPECT_FALSE(store.ForgetHost("h1"));
  EXPECT_EQ(store.Key("current"), "/corvane/web/current");
  EXPECT_EQ(FarmStore::VersionPart(12), "versions/00000000000000000012");
}

}  // namespace
}  // namespace corvane
