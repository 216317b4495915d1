/*
 * Checks keys, settings and record limits with key files written to scratch directories and no
 * etcd listening. The helpers form a chain: MakeKeys writes a pair, Signer loads its secret half,
 * Checker loads a list of public halves, and the signature tests pass a SampleRecord through Sign
 * and then Refusal. The later tests give the same files to FarmSettings::From, then leave keys
 * aside for FarmStore's limits and LoadsWhole. Many rows of the case tables hold part of the
 * expected message, so rewording a refusal means changing its row too.
 */
#include "farm/farm_signing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "archive/testing/test_files.h"
#include "farm/farm_link.h"
#include "farm/farm_store.h"

namespace corvane {
namespace {

using testing_files::ReadWholeFile;
using testing_files::ScratchDir;
using testing_files::WriteWholeFile;

// Complete enough to sign and to pass ParseFarmVersion, which wants a version from 1 and digests
// of 64 lower-case hexadecimal digits. The two chunks differ, so that swapping them or copying one
// over the other is a real change.
FarmVersion SampleRecord() {
  FarmVersion record;
  record.version = 7;
  record.digest = std::string(64, 'a');
  record.size = 300000;
  record.chunks = {std::string(64, 'b'), std::string(64, 'c')};
  record.author = "alice";
  record.address = "10.0.0.1";
  record.action = "DoAddSite";
  record.summary = "site a.test added";
  record.time = 1797000000;
  return record;
}

// A key pair made in `dir/name/`: the keys as the tool and an agent load
// them.
struct KeyPair {
  // Paths of the two key files, not the keys themselves; `id` is what MakeKeyPair reported for the
  // pair.
  std::string secret;
  std::string pub;
  std::string id;
};
// Each name gets a directory of its own, because MakeKeyPair uses fixed file names and refuses to
// write over them: a second pair in one directory would fail.
KeyPair MakeKeys(const ScratchDir& dir, const std::string& name) {
  KeyPair pair;
  const std::string place = dir.File(name);
  // The directory has to be there first; MakeKeyPair refuses a missing one, as a later test shows.
  mkdir(place.c_str(), 0700);
  std::string problem;
  // EXPECT and not ASSERT, here and in the two helpers below: gtest's ASSERT macros return without
  // a value, so they do not compile in a function that returns one.
  EXPECT_TRUE(FarmKeys::MakeKeyPair(place, &pair.id, &problem)) << problem;
  pair.secret = place + "/farm.key";
  pair.pub = place + "/farm.pub";
  return pair;
}

// Reads the file again on each call, so every use also tests that what MakeKeyPair wrote can be
// loaded.
FarmKeys Signer(const KeyPair& pair) {
  FarmKeys keys;
  std::string problem;
  EXPECT_TRUE(keys.LoadSigningKey(pair.secret, &problem)) << problem;
  return keys;
}

// No signing key is loaded here: the result stands for an agent, which can check records but has
// nothing to sign with.
FarmKeys Checker(const std::string& list) {
  FarmKeys keys;
  std::string problem;
  EXPECT_TRUE(keys.LoadTrustedKeys(list, &problem)) << problem;
  return keys;
}

// Whatever part of a signed record is changed after signing, through the
// record's own text as etcd holds it, an agent trusting the key refuses it
// and says it is the signature.
TEST(FarmSignature, ASignedRecordVerifiesAndAnyAlterationIsRefused) {
  ScratchDir dir;
  const KeyPair tool = MakeKeys(dir, "tool");
  const KeyPair other = MakeKeys(dir, "other");
  FarmVersion signedRecord = SampleRecord();
  // The farm's name is given apart from the record, since FormatFarmVersion writes no farm into a
  // version's text.
  Signer(tool).Sign("web", &signedRecord);
  EXPECT_EQ(signedRecord.key, tool.id);
  FarmVersion read;
  // The check runs on the parsed text, so a signed field that formatting or parsing dropped or
  // altered would already fail here.
  ASSERT_TRUE(ParseFarmVersion(FormatFarmVersion(signedRecord), &read));
  const FarmKeys agent = Checker(tool.pub);
  // The untouched record has to pass first; otherwise the refusals below would prove nothing about
  // the changes.
  EXPECT_EQ(agent.Refusal("web", read), "");

  // The same content signed with a key the agent does not trust. One row below takes this whole
  // record, another takes just its signature and keeps the trusted key id.
  FarmVersion byOther = SampleRecord();
  Signer(other).Sign("web", &byOther);
  const struct {
    const char* what;
    // Gets the farm's name as well as the record, because the name is an argument of Refusal and
    // one row changes that alone.
    std::function<void(FarmVersion*, std::string*)> change;
    const char* says;
  } kCases[] = {
      {"another version", [](FarmVersion* r, std::string*) { r->version = 8; }, "does not verify"},
      {"another farm", [](FarmVersion*, std::string* farm) { *farm = "web2"; }, "does not verify"},
      {"digest", [](FarmVersion* r, std::string*) { r->digest[0] = 'b'; }, "does not verify"},
      {"size", [](FarmVersion* r, std::string*) { r->size = 1; }, "does not verify"},
      {"chunk", [](FarmVersion* r, std::string*) { r->chunks[1] = r->chunks[0]; },
       "does not verify"},
      {"chunk order", [](FarmVersion* r, std::string*) { std::swap(r->chunks[0], r->chunks[1]); },
       "does not verify"},
      {"chunk added", [](FarmVersion* r, std::string*) { r->chunks.push_back(r->chunks[0]); },
       "does not verify"},
      {"time", [](FarmVersion* r, std::string*) { r->time += 1; }, "does not verify"},
      {"author", [](FarmVersion* r, std::string*) { r->author = "mallory"; }, "does not verify"},
      {"summary", [](FarmVersion* r, std::string*) { r->summary = "nothing"; }, "does not verify"},
      {"unsigned",
       [](FarmVersion* r, std::string*) {
         // FormatFarmVersion writes neither member when the signature is empty, so the agent reads
         // a record with no signature and no key id.
         r->signature.clear();
         r->key.clear();
       },
       "is not signed"},
      {"another key", [&](FarmVersion* r, std::string*) { *r = byOther; },
       "is not signed by a trusted key (it names key "},
      {"another key claiming the trusted id",
       [&](FarmVersion* r, std::string*) { r->signature = byOther.signature; }, "does not verify"},
      {"no key id", [](FarmVersion* r, std::string*) { r->key.clear(); },
       "is not signed by a trusted key"},
      {"not base64", [](FarmVersion* r, std::string*) { r->signature = "!!!!"; },
       "carries a signature that is not one"},
      {"too short", [](FarmVersion* r, std::string*) { r->signature = "AAAA"; },
       "carries a signature that is not one"},
      {"base64 with trailing text", [](FarmVersion* r, std::string*) { r->signature += "A"; },
       "carries a signature that is not one"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the verified record, so that no change carries over into the next
    // case.
    FarmVersion record = read;
    std::string farm = "web";
    c.change(&record, &farm);
    FarmVersion again;
    // The altered record must still parse, so that the refusal comes from the signature and not
    // from a malformed record. That is why the digest row writes 'b', which is a valid hexadecimal
    // digit.
    ASSERT_TRUE(ParseFarmVersion(FormatFarmVersion(record), &again));
    const std::string refusal = agent.Refusal(farm, again);
    // The message names the version the record claims now: in the first row it begins "signature:
    // version 8 ". Position 0 makes rfind a test of the beginning.
    EXPECT_EQ(refusal.rfind("signature: version " + std::to_string(again.version) + " ", 0), 0u)
        << refusal;
    EXPECT_NE(refusal.find(c.says), std::string::npos) << refusal;
  }
}

// A key rotated: agents trust the old and the new key while the tool
// changes over, and nothing else.
TEST(FarmSignature, EitherOfTwoTrustedKeysIsTakenAndAThirdIsNot) {
  ScratchDir dir;
  const KeyPair old = MakeKeys(dir, "old");
  const KeyPair fresh = MakeKeys(dir, "new");
  const KeyPair stranger = MakeKeys(dir, "stranger");
  // Spaces around a path and empty items between commas are skipped, so this list still names
  // exactly two keys.
  const FarmKeys agent = Checker(" " + old.pub + " ,," + fresh.pub + " ");
  for (const KeyPair* pair : {&old, &fresh, &stranger}) {
    FarmVersion record = SampleRecord();
    Signer(*pair).Sign("web", &record);
    // One line covers all three pairs: the refusal must be empty for the old and the new key and
    // must not be for the stranger, told apart by its address.
    EXPECT_EQ(agent.Refusal("web", record).empty(), pair != &stranger) << pair->pub;
  }
  // The tool verifies with its own key's public half, nothing configured.
  FarmVersion record = SampleRecord();
  const FarmKeys tool = Signer(fresh);
  tool.Sign("web", &record);
  // Loading a signing key is enough to turn checking on, so a tool with no trusted keys configured
  // still refuses records it cannot verify.
  EXPECT_TRUE(tool.Checks());
  EXPECT_EQ(tool.Refusal("web", record), "");
}

TEST(FarmKeyFiles, ANewPairIsMadeOnceWithItsModesAndNeverWrittenOver) {
  ScratchDir dir;
  // With a umask of 0 the files show the modes MakeKeyPair asks for. Under the common 022, a file
  // created with 0666 would come out as 0644 and hide the mistake.
  const mode_t before = umask(0);
  std::string id;
  std::string problem;
  ASSERT_TRUE(FarmKeys::MakeKeyPair(dir.Path(), &id, &problem)) << problem;
  umask(before);
  struct stat info;
  ASSERT_EQ(stat(dir.File("farm.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir.File("farm.pub").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // Eight bytes of the hash, two hexadecimal digits each.
  EXPECT_EQ(id.size(), 16u);
  const std::string secret = ReadWholeFile(dir.File("farm.key"));
  const std::string pub = ReadWholeFile(dir.File("farm.pub"));
  EXPECT_EQ(secret.rfind("corvane-farm-secret-key ed25519 ", 0), 0u);
  EXPECT_EQ(pub.rfind("corvane-farm-public-key ed25519 ", 0), 0u);

  // Either file there: a refusal naming it, and both files as they were.
  for (const char* left : {"farm.key", "farm.pub"}) {
    SCOPED_TRACE(left);
    ScratchDir again;
    WriteWholeFile(again.File(left), "kept\n");
    EXPECT_FALSE(FarmKeys::MakeKeyPair(again.Path(), &id, &problem));
    EXPECT_NE(problem.find(again.File(left) + " exists already"), std::string::npos) << problem;
    EXPECT_EQ(ReadWholeFile(again.File(left)), "kept\n");
    // The file that was in the way is the one entry left, so no other half of a refused pair stays
    // behind.
    EXPECT_EQ(again.Entries().size(), 1u);
  }
  // A missing directory is not created for the caller; the message names farm.key inside it.
  EXPECT_FALSE(FarmKeys::MakeKeyPair(dir.File("none"), &id, &problem));
  EXPECT_NE(problem.find(dir.File("none") + "/farm.key cannot be made"), std::string::npos)
      << problem;
}

TEST(FarmKeyFiles, WhatIsNotAKeyOfItsKindIsRefusedNamingTheFile) {
  ScratchDir dir;
  const KeyPair pair = MakeKeys(dir, "k");
  const std::string secret = ReadWholeFile(pair.secret);
  // The 64 bytes make 88 base64 characters ending in "==", then the line end, so size() - 5 is the
  // character with the top six bits of the last byte. The character after it also carries padding
  // bits, where a change could give bad base64 instead of a wrong key.
  std::string flipped = secret;
  // The last byte of the public half inside the secret key.
  flipped[flipped.size() - 5] = flipped[flipped.size() - 5] == 'A' ? 'B' : 'A';
  // Both prefixes are 32 characters long, so substr(32) in the "no prefix" row leaves the bare
  // base64.
  const struct {
    const char* what;
    std::string text;  // empty: the file is not there
    // Chooses the loader: LoadSigningKey when true, LoadTrustedKeys when false.
    bool asSecret;
    const char* says;
  } kCases[] = {
      {"missing", "", true, "cannot be read"},
      {"a public key as the signing key", ReadWholeFile(pair.pub), true, "is not a farm secret"},
      {"a secret key as a trusted key", secret, false, "is not a farm public"},
      {"short", "corvane-farm-public-key ed25519 AAAA\n", false, "is not a farm public"},
      {"no prefix", secret.substr(32), true, "is not a farm secret"},
      {"two lines", secret + secret, true, "is not a farm secret"},
      {"halves apart", flipped, true, "do not belong together"},
      {"empty file", std::string(), false, "cannot be read"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The case's own words name the file, so each row has its own path and cannot pick up a file
    // another row wrote.
    const std::string path = dir.File(std::string("key-") + c.what);
    if (!c.text.empty()) WriteWholeFile(path, c.text);
    FarmKeys keys;
    std::string problem;
    const bool loaded =
        c.asSecret ? keys.LoadSigningKey(path, &problem) : keys.LoadTrustedKeys(path, &problem);
    EXPECT_FALSE(loaded);
    // A refused key must not be kept. The "halves apart" row matters most, since its file has the
    // right form and length and fails just on the match of its halves.
    EXPECT_FALSE(keys.CanSign());
    EXPECT_NE(problem.find(path), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
  }
  FarmKeys keys;
  std::string problem;
  // A list of blanks is an error and not "no keys": with nothing trusted, Checks() is false and
  // records would be taken unchecked.
  EXPECT_FALSE(keys.LoadTrustedKeys(" , ", &problem));
  EXPECT_NE(problem.find("names no public key file"), std::string::npos);
  // A FIFO or a directory in a key's place is refused, never waited on.
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer comes, so a loader that waited would
  // hang the test here.
  for (const std::string& path : {dir.File("fifo"), dir.Path()}) {
    EXPECT_FALSE(keys.LoadSigningKey(path, &problem)) << path;
    EXPECT_EQ(problem.rfind(path + " ", 0), 0u) << problem;
  }
}

// A key setting that does not read refuses every change, naming the
// setting and the file; one that reads signs and checks.
TEST(FarmKeyFiles, SettingsNameTheKeyThatDoesNotRead) {
  ScratchDir dir;
  const KeyPair pair = MakeKeys(dir, "k");
  const struct {
    const char* signing;  // null: not set
    std::string trusted;  // "-": not set
    FarmSettings::Read read;
    std::string named;
  } kCases[] = {
      {nullptr, "-", FarmSettings::Read::kFarm, ""},
      {pair.secret.c_str(), "-", FarmSettings::Read::kFarm, ""},
      {pair.secret.c_str(), pair.pub, FarmSettings::Read::kFarm, ""},
      {pair.pub.c_str(), "-", FarmSettings::Read::kWrong,
       "CORVANE_FARM_SIGNING_KEY: " + pair.pub + " is not a farm secret key"},
      {"", "-", FarmSettings::Read::kWrong, "CORVANE_FARM_SIGNING_KEY:  cannot be read"},
      {nullptr, pair.pub + "," + dir.File("gone.pub"), FarmSettings::Read::kWrong,
       "CORVANE_SYNC_TRUSTED_KEYS: " + dir.File("gone.pub") + " cannot be read"},
      {nullptr, "", FarmSettings::Read::kWrong, "CORVANE_SYNC_TRUSTED_KEYS: names no public key"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.named);
    Settings from;
    // Both must be good, because From checks them before the keys and would stop there. It judges
    // the endpoint by its form alone, so nothing needs to listen.
    from.Set("CORVANE_FARM", "web").Set("CORVANE_ETCD_ENDPOINTS", "http://127.0.0.1:2379");
    if (c.signing != nullptr) from.Set("CORVANE_FARM_SIGNING_KEY", c.signing);
    // Unset and empty are different cases: "-" leaves the setting out, while an empty list is set
    // and therefore refused.
    if (c.trusted != "-") from.Set("CORVANE_SYNC_TRUSTED_KEYS", c.trusted);
    FarmSettings settings;
    std::string problem;
    EXPECT_EQ(FarmSettings::From(from, &settings, &problem), c.read);
    EXPECT_EQ(problem.rfind(c.named, 0), 0u) << problem;
    // From copies the keys into `settings` after both key settings have loaded, so a refused case
    // still has the default keys, which cannot sign.
    EXPECT_EQ(settings.keys.CanSign(), c.read == FarmSettings::Read::kFarm && c.signing != nullptr);
  }
}

// A record is refused on its own claims before a chunk is fetched: the
// size a farm's file may have, and the chunks that size can be cut into.
TEST(FarmLimits, ARecordBeyondWhatTheToolWritesIsRefusedBeforeAnythingIsRead) {
  // A size allows size / kMin + 1 chunks: 3 * kMin bytes allow 4, so the row with 5 is refused,
  // and 0 bytes allow one. The size limit itself is still accepted; one byte more is not.
  const std::size_t kMin = ChunkCuts::kMinChunk;
  const struct {
    long long size;
    std::size_t chunks;
    const char* says;  // empty: within the limits
  } kCases[] = {
      {0, 0, ""},
      {0, 1, ""},
      {0, 2, "names 2 chunks"},
      {100, 1, ""},
      {static_cast<long long>(3 * kMin), 4, ""},
      {static_cast<long long>(3 * kMin), 5, "names 5 chunks, more than its"},
      {FarmStore::kMostVersionSize, FarmStore::kMostVersionSize / kMin + 1, ""},
      {FarmStore::kMostVersionSize + 1, 1, "claims 268435457 bytes, more than the 268435456"},
      {1LL << 40, 20000, "claims 1099511627776 bytes"},
  };
  for (const auto& c : kCases) {
    FarmVersion record = SampleRecord();
    record.size = c.size;
    record.chunks.assign(c.chunks, std::string(64, 'd'));
    const std::string refusal = FarmStore::LimitRefusal(record);
    SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.chunks) + " chunks");
    if (*c.says == '\0') {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find(std::string("version 7 ") + c.says), std::string::npos) << refusal;
    }
  }
  // The store says so itself, before it reaches for etcd (none listens).
  FarmSettings settings;
  settings.name = "web";
  settings.endpoints = "http://127.0.0.1:1";
  FarmStore store(settings);
  FarmVersion huge = SampleRecord();
  huge.size = 1LL << 40;
  std::string bytes;
  std::string problem;
  // kBad and not kUnreachable: the limit was applied before any request was tried.
  EXPECT_EQ(store.ReadContent(huge, &bytes, &problem), FarmStatus::kBad);
  EXPECT_NE(problem.find("claims"), std::string::npos) << problem;
  // Nothing was reserved for the claimed 1 TiB either.
  EXPECT_EQ(bytes.capacity() < 1024 * 1024, true);
}

// Only a file the tool could have written is taken: it loads whole and
// holds the filter's sections.
TEST(FarmContent, OnlyAWholeConfigurationWithItsSectionsLoadsWhole) {
  // The rows separate two conditions: every section is closed, and MAIN or REDIRLIST is among
  // them. The unclosed MAIN fails the first, the closed OTHER the second.
  const struct {
    const char* text;
    bool whole;
  } kCases[] = {
      {"", false},
      {"\n\n", false},
      {"# only a comment\n", false},
      {"{ MAIN:\n    (int)Disable=0\n} MAIN;\n{ REDIRLIST:\n} REDIRLIST;\n", true},
      {"{ MAIN:\n    (int)Disable=0\n} MAIN;\n", true},
      {"{ REDIRLIST:\n} REDIRLIST;\n", true},
      {"{ OTHER:\n} OTHER;\n", false},
      {"{ MAIN:\n    (int)Disable=0\n", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(LoadsWhole(c.text), c.whole) << c.text;
  }
}

}  // namespace
}  // namespace corvane
