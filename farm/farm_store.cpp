/*
 * Stores a farm's configuration in etcd as numbered versions and reads it back, and holds the
 * settings and JSON texts this takes. Under /corvane/NAME/, `current` holds the standing record,
 * versions/ a copy of each record, blobs/ the compressed chunks that versions share by digest, and
 * hosts/ and alive/ what the agents report. FarmSettings::From must succeed first; a FarmStore is
 * then built from its result. Publish and Compact commit only while `current` has the revision
 * they started from, so two writers cannot both win. When a call fails, Failed() turns the
 * client's state into a status, and refusal_ or damage_ keeps the reason.
 */
#include "farm/farm_store.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <time.h>
#include <algorithm>
#include <exception>
#include <iterator>
#include <set>
#include <utility>

#include "farm/digest.h"
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace corvane {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The length goes along with the bytes, so a value with a NUL inside is written whole and not cut
// there.
void Text(Writer& w, const char* name, const std::string& value) {
  w.Key(name);
  w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// A missing member and one of another type both come back empty, so a field that must be there has
// to be checked afterwards, as ParseFarmVersion does with the digest. `object` must be a JSON
// object: FindMember requires it.
std::string TextOf(const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::string();
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

// -1 stands for a missing member, for text such as "7", for 7.0 and for numbers beyond 64 bits. A
// stored -1 looks the same, so this suits fields whose valid values are not negative.
long long NumberOf(const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsInt64()) return -1;
  return it->value.GetInt64();
}

// A setting's value as a message shows it: cut short, anything but
// printable ASCII as "?".
std::string ShownSetting(const char* text) {
  std::string shown;
  for (std::size_t i = 0; text[i] != '\0' && i < 80; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    shown += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  return shown;
}

// Digests are compared as text, and a chunk's digest is part of its key, so one spelling is
// accepted: upper-case digits are refused.
bool IsDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

// The name becomes part of every key, as /corvane/NAME/. A '/' in it would let one farm's keys
// fall under another's prefix, so it is not among the characters taken. Null and empty names are
// refused too.
bool FarmSettings::IsFarmName(const char* name) {
  if (name == nullptr || *name == '\0' || std::strlen(name) > 128) return false;
  for (const char* c = name; *c != '\0'; ++c) {
    const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                    (*c >= '0' && *c <= '9') || *c == '.' || *c == '_' || *c == '-';
    if (!ok) return false;
  }
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

bool FarmSettings::IsEndpoint(const std::string& url) {
  std::size_t at;
  if (url.compare(0, 7, "http://") == 0) {
    at = 7;
  } else if (url.compare(0, 8, "https://") == 0) {
    at = 8;
  } else {
    return false;
  }
  std::size_t end = url.find('/', at);
  if (end == std::string::npos) end = url.size();
  if (url.find_first_not_of('/', end) != std::string::npos) return false;
  const std::string authority = url.substr(at, end - at);
  if (authority.empty()) return false;
  for (char c : authority) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Refusing '@' keeps a user and password out of the URL; spaces, control bytes and non-ASCII
    // bytes are refused with it.
    if (u <= 0x20 || u >= 0x7F || c == '@' || c == '?' || c == '#' || c == '\\') return false;
  }
  // The port: after the last colon, unless that colon is inside an IPv6
  // literal's brackets.
  const std::size_t colon = authority.rfind(':');
  const std::size_t bracket = authority.rfind(']');
  if (authority[0] == '[' && bracket == std::string::npos) return false;
  // In "[::1]" the last colon comes before the bracket, so there is no port and the URL is taken
  // as it is. In "[::1]:2379" it comes after, and the port is checked below.
  if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) {
    return true;
  }
  // A port with no host, as in ":2379".
  if (colon == 0) return false;
  const std::string port = authority.substr(colon + 1);
  // At most five digits reach strtol, so it cannot overflow. 99999 gets that far and fails the
  // range check, while "00080" passes as 80.
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const long number = std::strtol(port.c_str(), nullptr, 10);
  return number >= 1 && number <= 65535;
}

// kNone means that neither the farm nor its endpoints are set; the other settings are not looked
// at then, and `*settings` and `*problem` stay as they were. Every kWrong comes with a message in
// `*problem`, for the first thing found wrong.
FarmSettings::Read FarmSettings::From(const Settings& from, FarmSettings* settings,
                                      std::string* problem) {
  const char* name = from.Get("CORVANE_FARM");
  const char* endpoints = from.Get("CORVANE_ETCD_ENDPOINTS");
  if (name == nullptr && endpoints == nullptr) return Read::kNone;
  if (name == nullptr) {
    *problem = "CORVANE_ETCD_ENDPOINTS is set, but CORVANE_FARM is not: set both, or neither";
    return Read::kWrong;
  }
  if (!IsFarmName(name)) {
    *problem = std::string("CORVANE_FARM=\"") + ShownSetting(name) +
               "\" is not a farm name: 1 to 128 letters, digits, '.', '_' or '-', and not "
               "\".\" or \"..\"";
    return Read::kWrong;
  }
  if (endpoints == nullptr) {
    *problem =
        "CORVANE_FARM is set, but CORVANE_ETCD_ENDPOINTS is not: it must name the "
        "farm's etcd client URLs";
    return Read::kWrong;
  }
  std::string list;
  std::size_t count = 0;
  const std::string text = endpoints;
  std::size_t at = 0;
  // `<=` gives the text after the last comma its turn too; `at` then becomes size() + 1 and ends
  // the loop. " a ,,b" gives the pieces "a", "" and "b", and the empty one is skipped.
  while (at <= text.size()) {
    std::size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    std::string one = text.substr(at, end - at);
    at = end + 1;
    while (!one.empty() && one.back() == ' ') one.pop_back();
    while (!one.empty() && one.front() == ' ') one.erase(0, 1);
    if (one.empty()) continue;
    if (!IsEndpoint(one)) {
      *problem = std::string("CORVANE_ETCD_ENDPOINTS names \"") + ShownSetting(one.c_str()) +
                 "\", which is not an etcd client URL (http://HOST:PORT or https://HOST:PORT)";
      return Read::kWrong;
    }
    // The list is put together again without blanks or empty items, so ReadAccess can split it at
    // commas with no trimming.
    if (count++ > 0) list += ',';
    list += one;
  }
  if (count == 0) {
    *problem =
        "CORVANE_ETCD_ENDPOINTS names no endpoint: it must name one or more etcd client "
        "URLs, separated by commas";
    return Read::kWrong;
  }
  const char* keep = from.Get("CORVANE_FARM_KEEP");
  long long kept = kDefaultKeep;
  if (keep != nullptr) {
    const std::string text = keep;
    char* end = nullptr;
    // Anything but 1 to 7 digits becomes 0, which the range check below refuses, so "", "-5" and
    // "1e3" all get the same message. The length limit also keeps strtoll from overflowing.
    kept =
        text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos
            ? 0
            : std::strtoll(text.c_str(), &end, 10);
    if (kept < 1 || kept > kMostKeep) {
      *problem = std::string("CORVANE_FARM_KEEP=\"") + ShownSetting(keep) +
                 "\" is not a number of versions to keep: a whole number from 1 to " +
                 std::to_string(kMostKeep);
      return Read::kWrong;
    }
  }
  // A key that is set and does not read refuses every change: never a
  // version published unsigned, or taken in unchecked, in its place.
  FarmKeys keys;
  const char* signingKey = from.Get("CORVANE_FARM_SIGNING_KEY");
  const char* trustedKeys = from.Get("CORVANE_SYNC_TRUSTED_KEYS");
  std::string keyProblem;
  // The keys go into a local object and reach `*settings` after both settings have loaded. A key
  // setting that is set but empty counts as set, and is refused instead of ignored.
  if (signingKey != nullptr && !keys.LoadSigningKey(signingKey, &keyProblem)) {
    *problem = "CORVANE_FARM_SIGNING_KEY: " + keyProblem;
    return Read::kWrong;
  }
  if (trustedKeys != nullptr && !keys.LoadTrustedKeys(trustedKeys, &keyProblem)) {
    *problem = "CORVANE_SYNC_TRUSTED_KEYS: " + keyProblem;
    return Read::kWrong;
  }
  // These are assigned before ReadAccess because it reads the endpoints from `settings`. If it
  // then fails, they stay filled in, so the result decides whether `*settings` may be used.
  settings->name = name;
  settings->endpoints = list;
  settings->keep = kept;
  settings->keys = keys;
  return ReadAccess(from, settings, problem) ? Read::kFarm : Read::kWrong;
}

namespace {

// Why the file that setting `setting` names cannot serve ("" when it
// can): it must be a regular file that reads, and a PEM file when `pem`.
std::string FileProblem(const char* setting, const std::string& path, bool pem) {
  const std::string named = std::string(setting) + " names \"" + ShownSetting(path.c_str()) + "\"";
  // O_NONBLOCK makes the open return at once for a FIFO with no writer, and fstat then turns it
  // away. Testing the open descriptor instead of the path means that the file examined is the file
  // read.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return named + ", which cannot be read: " + std::strerror(errno);
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return named + ", which is not a file";
  }
  char head[4096];
  // One byte is kept free for the NUL that strstr needs. The PEM marks are therefore looked for in
  // the first 4095 bytes.
  const ssize_t n = read(fd, head, sizeof head - 1);
  // Saved now, because close may change errno.
  const int readError = errno;
  close(fd);
  if (n < 0) return named + ", which cannot be read: " + std::strerror(readError);
  std::string problem;
  if (n == 0) {
    problem = named + ", which is empty";
  } else if (pem) {
    head[n] = '\0';
    // "ENCRYPTED" is part of both the PKCS#8 heading "BEGIN ENCRYPTED PRIVATE KEY" and the
    // "Proc-Type: 4,ENCRYPTED" line of the older PEM form, so one search finds either.
    if (std::strstr(head, "-----BEGIN ") == nullptr) {
      problem = named + ", which is not a PEM file";
    } else if (std::strstr(head, "ENCRYPTED") != nullptr) {
      // Nothing could give its passphrase.
      problem = named +
                ", which is encrypted: the key must be given unencrypted, readable only "
                "by the tool's and the agent's users";
    }
  }
  // The buffer may hold part of a private key or the password. A plain memset just before the
  // return could be optimised away; explicit_bzero is not.
  explicit_bzero(head, sizeof head);
  return problem;
}

// Whether `name` can be an etcd user name as messages show it.
bool IsUserName(const std::string& name) {
  // Nothing outside these characters can reach a message or a request through the name; '@' is
  // allowed on top of what a farm's name may hold.
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-' || c == '@';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Needs `settings->endpoints` as From leaves it, checked and joined with single commas. The
// schemes are judged first, then each file, then the settings that go in pairs. The first problem
// ends it, and `settings->access` is assigned when everything has passed.
bool FarmSettings::ReadAccess(const Settings& from, FarmSettings* settings, std::string* problem) {
  EtcdAccess access;
  access.caCert = from.Text("CORVANE_ETCD_CACERT");
  access.cert = from.Text("CORVANE_ETCD_CERT");
  access.key = from.Text("CORVANE_ETCD_KEY");
  access.user = from.Text("CORVANE_ETCD_USER");
  access.passwordFile = from.Text("CORVANE_ETCD_PASSWORD_FILE");
  // The endpoints' schemes: TLS settings and a password are never used
  // over plain HTTP, and one plain member would be a way around them.
  std::string plain;
  bool secure = false;
  const std::string& list = settings->endpoints;
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const std::string one = list.substr(at, end - at);
    at = end + 1;
    if (one.compare(0, 8, "https://") == 0) {
      secure = true;
    } else if (!one.empty() && plain.empty()) {
      plain = one;
    }
  }
  if (secure && !plain.empty()) {
    *problem = "CORVANE_ETCD_ENDPOINTS mixes https:// and http:// (\"" +
               ShownSetting(plain.c_str()) + "\"): every member is spoken to over TLS, or none";
    return false;
  }
  const struct {
    const char* setting;
    const std::string& path;
    bool pem;
  } files[] = {
      {"CORVANE_ETCD_CACERT", access.caCert, true},
      {"CORVANE_ETCD_CERT", access.cert, true},
      {"CORVANE_ETCD_KEY", access.key, true},
      {"CORVANE_ETCD_PASSWORD_FILE", access.passwordFile, false},
  };
  for (const auto& file : files) {
    // Get tells an unset setting (null) from one that is set to nothing; the second is refused
    // below instead of being read as absent.
    if (from.Get(file.setting) == nullptr) continue;
    // The password file is not a PEM file and gets past this check; over plain HTTP the user
    // checks at the end refuse it.
    if (!plain.empty() && file.pem) {
      *problem = std::string(file.setting) + " is set, but CORVANE_ETCD_ENDPOINTS names \"" +
                 ShownSetting(plain.c_str()) +
                 "\", which is plain HTTP: TLS files take https:// endpoints";
      return false;
    }
    const std::string wrong = file.path.empty()
                                  ? std::string(file.setting) + " is set, but names no file"
                                  : FileProblem(file.setting, file.path, file.pem);
    if (!wrong.empty()) {
      *problem = wrong;
      return false;
    }
  }
  // True when exactly one of the two is set.
  if (access.cert.empty() != access.key.empty()) {
    *problem = access.cert.empty()
                   ? "CORVANE_ETCD_KEY is set, but CORVANE_ETCD_CERT is not: a key goes with its "
                     "certificate"
                   : "CORVANE_ETCD_CERT is set, but CORVANE_ETCD_KEY is not: a certificate "
                     "goes with its key";
    return false;
  }
  // Asks whether the setting is there, not whether it has text, so a user name set to nothing is
  // refused here and does not pass for unset.
  if (from.Get("CORVANE_ETCD_USER") != nullptr && !IsUserName(access.user)) {
    *problem = "CORVANE_ETCD_USER=\"" + ShownSetting(access.user.c_str()) +
               "\" is not an etcd user name this tool takes: 1 to 128 letters, digits, '.', '_', "
               "'-' or '@'";
    return false;
  }
  if (access.user.empty() != access.passwordFile.empty()) {
    *problem = access.user.empty()
                   ? "CORVANE_ETCD_PASSWORD_FILE is set, but CORVANE_ETCD_USER is not: the "
                     "password is that user's"
                   : "CORVANE_ETCD_USER is set, but CORVANE_ETCD_PASSWORD_FILE is not: the "
                     "user's password is read from that file";
    return false;
  }
  // The pair check above has passed, so a user here has a password file, and the password would be
  // sent in the clear.
  if (!access.user.empty() && !plain.empty()) {
    *problem = "CORVANE_ETCD_USER is set, but CORVANE_ETCD_ENDPOINTS names \"" +
               ShownSetting(plain.c_str()) +
               "\", which is plain HTTP: a password is sent only over https://";
    return false;
  }
  settings->access = access;
  return true;
}

// Equal records must give equal text: Publish compares this text byte for byte with what etcd
// holds to learn whether its change was made. Members are therefore written in a fixed order, and
// optional ones are left out by fixed rules.
std::string FormatFarmVersion(const FarmVersion& record) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key("version");
  w.Int64(record.version);
  Text(w, "digest", record.digest);
  w.Key("size");
  w.Int64(record.size);
  w.Key("chunks");
  w.StartArray();
  for (const std::string& chunk : record.chunks) w.String(chunk.c_str());
  w.EndArray();
  Text(w, "author", record.author);
  Text(w, "address", record.address);
  Text(w, "action", record.action);
  Text(w, "summary", record.summary);
  w.Key("time");
  w.Int64(record.time);
  // Left out at 0, the value ParseFarmVersion gives a missing member, so the record survives the
  // round trip.
  if (record.soak != 0) {
    w.Key("soak");
    w.Int64(record.soak);
  }
  if (!record.signature.empty()) {
    Text(w, "signature", record.signature);
    Text(w, "key", record.key);
  }
  w.EndObject();
  return buffer.GetString();
}

// Fills a separate record and moves it over `*record` at the end, so a failed parse leaves
// `*record` as it was. This judges form alone: the signature is SignatureRefusal's matter, and the
// size and chunk limits are LimitRefusal's.
bool ParseFarmVersion(const std::string& text, FarmVersion* record) {
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  FarmVersion parsed;
  parsed.version = NumberOf(doc, "version");
  parsed.digest = TextOf(doc, "digest");
  parsed.size = NumberOf(doc, "size");
  parsed.time = NumberOf(doc, "time");
  // Absent (a record of an earlier release) or not a number: no waves.
  parsed.soak = std::max(0LL, NumberOf(doc, "soak"));
  parsed.author = TextOf(doc, "author");
  parsed.address = TextOf(doc, "address");
  parsed.action = TextOf(doc, "action");
  parsed.summary = TextOf(doc, "summary");
  parsed.signature = TextOf(doc, "signature");
  parsed.key = TextOf(doc, "key");
  auto chunks = doc.FindMember("chunks");
  // The version starts at 1 but the size may be 0; NumberOf's -1 for a missing number fails both
  // tests.
  if (parsed.version < 1 || parsed.size < 0 || !IsDigest(parsed.digest) ||
      chunks == doc.MemberEnd() || !chunks->value.IsArray()) {
    return false;
  }
  for (const rapidjson::Value& chunk : chunks->value.GetArray()) {
    if (!chunk.IsString() || !IsDigest(chunk.GetString())) return false;
    parsed.chunks.push_back(chunk.GetString());
  }
  // The revision comes from etcd and not from the JSON. The caller's value is carried over, which
  // lets ReadCurrent set it before it parses.
  parsed.modRevision = record->modRevision;
  *record = std::move(parsed);
  return true;
}

// Goes through ParseFarmVersion's conditions one at a time to name the first that fails, so a
// condition added there needs its own line here. The parse at the end catches any that has none,
// with a general message; a good record gives an empty string.
std::string RecordDamage(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) {
    return text.empty() ? "it is empty" : "it is not a JSON object";
  }
  if (NumberOf(doc, "version") < 1) return "its version is not a whole number from 1";
  if (!IsDigest(TextOf(doc, "digest"))) return "its digest is not a SHA-256 digest";
  if (NumberOf(doc, "size") < 0) return "its size is not a whole number";
  auto chunks = doc.FindMember("chunks");
  if (chunks == doc.MemberEnd() || !chunks->value.IsArray()) return "it has no list of chunks";
  for (const rapidjson::Value& chunk : chunks->value.GetArray()) {
    if (!chunk.IsString() || !IsDigest(chunk.GetString())) {
      return "its list of chunks names one that is not a SHA-256 digest";
    }
  }
  FarmVersion record;
  return ParseFarmVersion(text, &record) ? std::string() : "it is not a version record";
}

// The farm's name is in the text, unlike in a version record, and ReadPromote compares it with its
// own.
std::string FormatFarmPromote(const FarmPromote& promote) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Text(w, "farm", promote.farm);
  w.Key("version");
  w.Int64(promote.version);
  w.Key("time");
  w.Int64(promote.time);
  Text(w, "author", promote.author);
  if (!promote.signature.empty()) {
    Text(w, "signature", promote.signature);
    Text(w, "key", promote.key);
  }
  w.EndObject();
  return buffer.GetString();
}

// The farm and a version from 1 are required. A missing time becomes -1 and a missing author stays
// empty, and `*promote` is written on success alone.
bool ParseFarmPromote(const std::string& text, FarmPromote* promote) {
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  FarmPromote parsed;
  parsed.farm = TextOf(doc, "farm");
  parsed.version = NumberOf(doc, "version");
  parsed.time = NumberOf(doc, "time");
  parsed.author = TextOf(doc, "author");
  parsed.signature = TextOf(doc, "signature");
  parsed.key = TextOf(doc, "key");
  if (parsed.version < 1 || parsed.farm.empty()) return false;
  *promote = std::move(parsed);
  return true;
}

// `alive` is not part of the text, since it is told by a key of its own. failedVersion and
// exitStatus are written when there is one to tell, and ParseHostReport gives 0 and -1 for them
// when they are absent.
std::string FormatHostReport(const HostReport& report) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Text(w, "host", report.name);
  w.Key("version");
  w.Int64(report.version);
  Text(w, "digest", report.digest);
  w.Key("time");
  w.Int64(report.time);
  w.Key("appliedTime");
  w.Int64(report.appliedTime);
  w.Key("wave");
  w.Int(report.wave);
  w.Key("result");
  w.String(AgentResultText(report.result));
  if (report.failedVersion > 0) {
    w.Key("failedVersion");
    w.Int64(report.failedVersion);
  }
  Text(w, "error", report.error);
  if (report.exitStatus >= 0) {
    w.Key("exitStatus");
    w.Int(report.exitStatus);
  }
  w.Key("drifted");
  w.Bool(report.drifted);
  w.EndObject();
  return buffer.GetString();
}

// Lenient on purpose of display: a field that is missing or out of range gets a default, and just
// a text that is no object or has no host name fails. It writes into `*report` as it goes, so a
// report without a name has changed it by then. `alive` is left alone.
bool ParseHostReport(const std::string& text, HostReport* report) {
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  report->name = TextOf(doc, "host");
  report->version = NumberOf(doc, "version");
  if (report->version < 0) report->version = 0;
  report->digest = TextOf(doc, "digest");
  report->time = NumberOf(doc, "time");
  report->appliedTime = std::max(0LL, NumberOf(doc, "appliedTime"));
  const long long wave = NumberOf(doc, "wave");
  report->wave = wave >= 0 && wave <= HostReport::kLastWave ? static_cast<int>(wave)
                                                            : HostReport::kDefaultWave;
  report->result = ParseAgentResult(TextOf(doc, "result"));
  report->failedVersion = std::max(0LL, NumberOf(doc, "failedVersion"));
  // A failed reload that names no version is taken to mean the version the report gives: version
  // 12 with no failedVersion becomes failedVersion 12.
  if (report->failedVersion == 0 && report->result == AgentResult::kReloadFailed) {
    report->failedVersion = report->version;
  }
  report->error = TextOf(doc, "error");
  const long long status = NumberOf(doc, "exitStatus");
  // Outside 0 to 255 it is no process exit status and becomes -1, which FormatHostReport leaves
  // out.
  report->exitStatus = status >= 0 && status <= 255 ? static_cast<int>(status) : -1;
  auto drifted = doc.FindMember("drifted");
  report->drifted =
      drifted != doc.MemberEnd() && drifted->value.IsBool() && drifted->value.GetBool();
  return !report->name.empty();
}

// Both directions search the same table, and their fallbacks agree: a value without a row reads
// "starting", and an unknown name parses as kStarting.
const char* AgentResultText(AgentResult result) {
  for (const AgentResultName& row : kAgentResults) {
    if (row.result == result) return row.name;
  }
  return "starting";
}

AgentResult ParseAgentResult(const std::string& name) {
  for (const AgentResultName& row : kAgentResults) {
    if (name == row.name) return row.result;
  }
  return AgentResult::kStarting;
}

// A state without a row in the table shows as "offline".
const char* HostStateText(HostStateId state) {
  for (const HostStateName& row : kHostStates) {
    if (row.state == state) return row.name;
  }
  return "offline";
}

// The first match wins, so the order of the tests is the precedence. A host that is not alive is
// offline whatever it last said, and a live host whose reload failed shows that even when its
// version equals the farm's.
HostStateId HostState(const HostReport& report, long long farmVersion) {
  if (!report.alive) return HostStateId::kOffline;
  if (report.result == AgentResult::kRefused) return HostStateId::kRefused;
  if (report.result == AgentResult::kReloadFailed) return HostStateId::kReloadFailed;
  if (report.result == AgentResult::kRolledBack) return HostStateId::kRolledBack;
  // Version 0 is no version: a host that took none holds no file of the
  // farm's, whatever the farm holds.
  if (report.version <= 0 || report.digest.empty()) return HostStateId::kEmpty;
  if (report.drifted) return HostStateId::kDrifted;
  // With the farm at 9, a host at 7 is waiting if it says so and behind if not. A version equal to
  // the farm's, or above it, counts as in step.
  if (report.version < farmVersion) {
    return report.result == AgentResult::kWaiting ? HostStateId::kWaiting : HostStateId::kBehind;
  }
  return HostStateId::kInStep;
}

// The slash at the end of the prefix keeps a range over the farm "web" from taking in the keys of
// "web2".
FarmStore::FarmStore(const FarmSettings& settings)
    : name_(settings.name),
      prefix_("/corvane/" + settings.name + "/"),
      keep_(settings.keep),
      keys_(settings.keys),
      client_(settings.endpoints.c_str(), settings.access) {}

// Belongs directly after a failed client call, while the client still holds that call's outcome. A
// refusal is an answer from etcd, so it gets its own status and its reason is kept in refusal_.
// Some callers use it for that effect alone and drop the status.
FarmStatus FarmStore::Failed() {
  if (!client_.Refused()) return FarmStatus::kUnreachable;
  refusal_ = client_.Refusal();
  return FarmStatus::kRefused;
}

// Twenty digits hold any positive long long, so all these keys have one length, and 9 sorts before
// 10. Compact's FirstKey and LastRecordedVersion's LastKey rely on this to find the lowest and the
// highest version. The text takes 30 bytes of the 48 with its NUL.
std::string FarmStore::VersionPart(long long number) {
  char text[48];
  // Zero-padded, so that the keys sort as the numbers do.
  std::snprintf(text, sizeof text, "versions/%020lld", number);
  return text;
}

FarmStatus FarmStore::ReadCurrent(FarmVersion* record, long long* storeRevision) {
  std::vector<EtcdKeyValue> found;
  if (!client_.Range(Key("current"), false, &found, storeRevision)) return Failed();
  if (found.empty()) return FarmStatus::kNone;
  // Set before the parse, which keeps it, so the caller has the revision of `current` even when
  // the record in it is damaged.
  record->modRevision = found[0].modRevision;
  if (ParseFarmVersion(found[0].value, record)) return FarmStatus::kOk;
  damage_ = RecordDamage(found[0].value);
  return FarmStatus::kBad;
}

FarmStatus FarmStore::ReadVersion(long long number, FarmVersion* record) {
  std::vector<EtcdKeyValue> found;
  if (!client_.Range(Key(VersionPart(number)), false, &found, nullptr)) return Failed();
  if (found.empty()) return FarmStatus::kNone;
  record->modRevision = 0;
  // A sound record under the wrong key is damage too: version 7's text found under version 8's key
  // gives kBad. `*record` has been overwritten by then, so it is good on kOk alone.
  if (!ParseFarmVersion(found[0].value, record) || record->version != number) {
    return FarmStatus::kBad;
  }
  return FarmStatus::kOk;
}

// Builds the file in `*bytes` chunk after chunk: limits first, then each chunk's size and digest,
// then those of the whole. After a failure `*bytes` may hold the chunks read so far, so use it on
// kOk alone. The signature is not checked here; SignatureRefusal does that. `cache` may be null.
FarmStatus FarmStore::ReadContent(const FarmVersion& record, std::string* bytes,
                                  std::string* problem, ChunkCache* cache) {
  const std::string of = " of version " + std::to_string(record.version);
  bytes->clear();
  *problem = LimitRefusal(record);
  if (!problem->empty()) return FarmStatus::kBad;
  // Room for the whole file at once (a record's size is checked below, so
  // a wrong one costs at most this reservation).
  try {
    // If the reservation fails, the string simply grows as the chunks arrive.
    bytes->reserve(static_cast<std::size_t>(std::min(std::max(record.size, 0LL), 1LL << 30)));
  } catch (const std::exception&) {
  }
  for (const std::string& chunk : record.chunks) {
    if (cache != nullptr) {
      // What this method put into the cache had passed its digest check, so it is not hashed again
      // here. The digest of the whole file still covers it.
      auto known = cache->find(chunk);
      if (known != cache->end()) {
        if (bytes->size() + known->second.size() > static_cast<unsigned long long>(record.size)) {
          *problem = "version " + std::to_string(record.version) + " is longer than its size";
          return FarmStatus::kBad;
        }
        bytes->append(known->second);
        continue;
      }
    }
    std::vector<EtcdKeyValue> found;
    if (!client_.Range(Key("blobs/" + chunk), false, &found, nullptr)) {
      const FarmStatus failed = Failed();
      *problem = failed == FarmStatus::kRefused ? refusal_ : "the farm's store cannot be reached";
      return failed;
    }
    if (found.empty()) {
      *problem = "chunk " + chunk + of + " is missing";
      return FarmStatus::kBad;
    }
    const std::string& frame = found[0].value;
    // The size in the frame's header is a claim. It limits the memory taken before anything is
    // decompressed, and the real count is compared with it afterwards.
    const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN ||
        size > ChunkCuts::kMaxChunk) {
      *problem = "chunk " + chunk + of + " is truncated or not compressed";
      return FarmStatus::kBad;
    }
    // Checked before the string grows: with 100 of 120 bytes read, a chunk of 30 is refused,
    // because 130 is more than the record allows.
    if (bytes->size() + size > static_cast<unsigned long long>(record.size)) {
      *problem = "version " + std::to_string(record.version) + " is longer than its size";
      return FarmStatus::kBad;
    }
    const std::size_t at = bytes->size();
    bytes->resize(at + static_cast<std::size_t>(size));
    // Decompresses straight into the end of the file. The address is taken after the resize, which
    // may have moved the buffer.
    const std::size_t made = ZSTD_decompress(&(*bytes)[0] + at, static_cast<std::size_t>(size),
                                             frame.data(), frame.size());
    if (ZSTD_isError(made) || made != size) {
      *problem = "chunk " + chunk + of + " cannot be decompressed";
      return FarmStatus::kBad;
    }
    char hex[Sha256::kHexSize];
    // The digest is of the decompressed bytes, so compressing a chunk differently would not change
    // its name.
    Sha256::HexOf(bytes->data() + at, made, hex);
    if (chunk != hex) {
      *problem = "chunk " + chunk + of + " does not match its digest";
      return FarmStatus::kBad;
    }
    // This chunk is the last thing in `*bytes`, so everything from `at` on is exactly its content.
    if (cache != nullptr) cache->emplace(chunk, bytes->substr(at));
  }
  // The loop refused anything longer, so a difference here means that bytes are missing.
  if (bytes->size() != static_cast<unsigned long long>(record.size)) {
    *problem = "version " + std::to_string(record.version) + " is truncated";
    return FarmStatus::kBad;
  }
  char hex[Sha256::kHexSize];
  // Sound chunks listed in the wrong order pass every check above, total size included; the digest
  // of the whole file finds them.
  Sha256::HexOf(bytes->data(), bytes->size(), hex);
  if (record.digest != hex) {
    *problem = "version " + std::to_string(record.version) + " does not match its digest";
    return FarmStatus::kBad;
  }
  if (cache != nullptr) {
    // This version's chunks stay, for the next one.
    const std::set<std::string> kept(record.chunks.begin(), record.chunks.end());
    // Reached on success alone, so a failed read keeps both the earlier version's chunks and those
    // just fetched for the next try. erase returns the next element, which keeps the iterator
    // valid.
    for (auto it = cache->begin(); it != cache->end();) {
      it = kept.count(it->first) != 0 ? std::next(it) : cache->erase(it);
    }
  }
  return FarmStatus::kOk;
}

// Judges a record by its own numbers, with no request, so ReadContent can refuse before it fetches
// anything. The size must not be negative, which ParseFarmVersion ensures: the cast to unsigned
// would turn it into a huge allowance.
std::string FarmStore::LimitRefusal(const FarmVersion& record) {
  const std::string version = "version " + std::to_string(record.version);
  if (record.size > kMostVersionSize) {
    return version + " claims " + std::to_string(record.size) + " bytes, more than the " +
           std::to_string(kMostVersionSize) + " a farm's file may hold";
  }
  // Every chunk but the last holds at least the smallest chunk's bytes.
  const unsigned long long most =
      static_cast<unsigned long long>(record.size) / ChunkCuts::kMinChunk + 1;
  // Each chunk not in the cache costs ReadContent one request, so this also bounds the requests a
  // record can cause.
  if (record.chunks.size() > most) {
    return version + " names " + std::to_string(record.chunks.size()) + " chunks, more than its " +
           std::to_string(record.size) + " bytes can be cut into";
  }
  return std::string();
}

// An empty result means either that the record verifies or that no key is trusted and nothing was
// checked. The farm's name is the store's own, so a record signed for another farm fails.
std::string FarmStore::SignatureRefusal(const FarmVersion& record) const {
  return keys_.Checks() ? keys_.Refusal(name_, record) : std::string();
}

// `startRevision` is the revision of `current` that the change was based on, 0 when there was
// none. The caller sets the version and the descriptive fields; digest, size, chunks and signature
// are filled in here. kMoved means that another change came first, and kUnknown that the outcome
// could not be learned.
FarmStatus FarmStore::Publish(long long startRevision, FarmVersion* record,
                              const ChunkedFile& file) {
  record->digest = file.digest;
  record->size = file.size;
  if (record->time == 0) record->time = static_cast<long long>(std::time(nullptr));
  record->chunks.clear();
  std::size_t newBytes = 0;
  std::size_t newChunks = 0;
  for (const FileChunk& chunk : file.chunks) {
    record->chunks.push_back(chunk.digest);
    // Every digest goes into the record, but a chunk with an empty frame is one the farm holds
    // already, so it is neither counted nor sent.
    if (!chunk.frame.empty()) {
      newBytes += chunk.frame.size();
      ++newChunks;
    }
  }
  // The chunks the farm does not hold yet travel in the transaction that
  // moves the pointer (one commit of the cluster) when they fit in it;
  // more are put first. A chunk is named by its bytes: putting it again
  // changes nothing, and one put by a change that then lost is harmless.
  const bool together = newBytes <= kChunksInTransaction && newChunks <= kPutsInTransaction;
  // Signing waits until digest, size, chunks and time are set, because the signature covers them;
  // changing one afterwards would make the record fail its check.
  keys_.Sign(name_, record);
  const std::string text = FormatFarmVersion(*record);
  EtcdClient::Transaction transaction;
  transaction.unchanged.emplace_back(Key("current"), startRevision);
  for (const FileChunk& chunk : file.chunks) {
    if (together && !chunk.frame.empty()) {
      transaction.puts.emplace_back(Key("blobs/" + chunk.digest), chunk.frame);
    }
  }
  // The same text goes under both keys in one commit, so `current` does not move without its
  // version's own record. The read-back at the end compares with this text as well.
  transaction.puts.emplace_back(Key("current"), text);
  transaction.puts.emplace_back(Key(VersionPart(record->version)), text);
  // Has to stay the last entry of `unchanged`: the loop sets back().second on each attempt.
  // Revision 0 stands for a farm that was never compacted.
  if (!together) transaction.unchanged.emplace_back(Key("compacted"), 0);
  bool answered = false;
  bool succeeded = false;
  // Chunks written before the transaction could be taken by a compaction
  // before it names them: the transaction holds only while none ran since
  // they were written, and they are written again when one did.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!together) {
      std::vector<EtcdKeyValue> marker;
      // The marker is read before the chunks are put. Read afterwards, it would hide a compaction
      // that ran in between and may have deleted them.
      if (!client_.Range(Key("compacted"), false, &marker, nullptr)) {
        return Failed();
      }
      transaction.unchanged.back().second = marker.empty() ? 0 : marker[0].modRevision;
      for (const FileChunk& chunk : file.chunks) {
        if (!chunk.frame.empty() && !client_.Put(Key("blobs/" + chunk.digest), chunk.frame)) {
          return Failed();
        }
      }
    }
    answered = client_.Commit(transaction, &succeeded);
    if (answered && succeeded) return FarmStatus::kOk;
    // A refusal is etcd's answer: nothing was committed.
    if (!answered && client_.Refused()) return Failed();
    // No member took the request: nothing can have been changed.
    if (!answered && !client_.LastRequestWentOut()) return FarmStatus::kUnreachable;
    // When the chunks travel along, `current` is the sole condition, so a failed comparison means
    // that it moved, and trying again is useless. Without an answer the transaction may have been
    // committed, so it is not sent again.
    if (together || !answered) break;
    std::vector<EtcdKeyValue> found;
    if (!client_.Range(Key("current"), false, &found, nullptr)) break;
    // If `current` still has the starting revision, the marker's condition was the one that
    // failed, and the next attempt puts the chunks again.
    const long long standing = found.empty() ? 0 : found[0].modRevision;
    if (standing != startRevision) break;  // another change came first
  }
  // A member that committed the transaction and then lost its answer (the
  // call then tried the next member, whose comparison failed, or none
  // answered): the farm says whether this change is in it. Only a
  // read-back can say that nothing was changed; until one answers, the
  // outcome is not known. The version's own record says it even when
  // another change has moved `current` on since.
  const long long deadline = static_cast<long long>(std::time(nullptr)) + 6;
  for (;;) {
    std::vector<EtcdKeyValue> current;
    std::vector<EtcdKeyValue> version;
    if (client_.Range(Key("current"), false, &current, nullptr) &&
        client_.Range(Key(VersionPart(record->version)), false, &version, nullptr)) {
      // The whole text is compared, signature included, so another writer's record with the same
      // version number is not taken for this one.
      const bool made = (!current.empty() && current[0].value == text) ||
                        (!version.empty() && version[0].value == text);
      if (made) return FarmStatus::kOk;
      // The farm answered and this change is not in it. An answered transaction failed its
      // comparison, hence kMoved; an unanswered one did not take effect, hence kUnreachable.
      return answered ? FarmStatus::kMoved : FarmStatus::kUnreachable;
    }
    // Tested after a failed try, so at least one read-back is made. Tries follow at quarter-second
    // pauses for about six seconds.
    if (static_cast<long long>(std::time(nullptr)) >= deadline) return FarmStatus::kUnknown;
    struct timespec pause = {0, 250 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

// Works on lists alone, with no request. With `current` 10 and `keep` 3 the oldest kept version is
// 8: record 7 and those below go, as do chunks that no kept record names. A `current` or `keep`
// below 1 gives an empty plan, so nothing is deleted on bad numbers.
CompactionPlan PlanCompaction(long long current, const std::vector<std::string>& currentChunks,
                              long long keep,
                              const std::map<long long, std::vector<std::string>>& records,
                              const std::vector<std::string>& chunks) {
  CompactionPlan plan;
  if (current < 1 || keep < 1) return plan;
  // The newest `keep` versions, and any record after them (a repair
  // publishes after the highest record, which may be above `current`).
  const long long oldestKept = current - keep + 1;
  // The standing version's chunks are named from `current` itself, so they stay even when its copy
  // under versions/ is missing or damaged.
  std::set<std::string> named(currentChunks.begin(), currentChunks.end());
  for (const auto& record : records) {
    if (record.first >= oldestKept) {
      named.insert(record.second.begin(), record.second.end());
    } else {
      plan.parts.push_back(FarmStore::VersionPart(record.first));
    }
  }
  // Chunks are added after all the records, and Compact deletes in this order.
  for (const std::string& chunk : chunks) {
    if (named.count(chunk) == 0) plan.parts.push_back("blobs/" + chunk);
  }
  return plan;
}

// True means that everything due was deleted or that nothing was. False means that a read failed,
// `current` is absent or damaged, or it moved on the way; batches already committed stay done, and
// a later run plans again from what is left.
bool FarmStore::Compact() {
  std::vector<EtcdKeyValue> current;
  if (!client_.Range(Key("current"), false, &current, nullptr) || current.empty()) return false;
  FarmVersion standing;
  const long long revision = current[0].modRevision;
  // A damaged `current` names nothing to keep: nothing goes until it is
  // repaired.
  if (!ParseFarmVersion(current[0].value, &standing)) return false;
  // Most publishes find nothing to delete: the oldest record tells, in one
  // small read. One record over the kept ones may wait for the next
  // publish, which then deletes two: half the reads for one more record.
  std::string oldest;
  if (!client_.FirstKey(Key("versions/"), &oldest)) return false;
  const std::size_t skip = Key("versions/").size();
  // With 3 versions kept and version 10 standing, an oldest record of 7 is not below 10 - 3 and
  // waits. At version 11 the limit is 8, so the plan runs and takes 7 and 8 together.
  if (oldest.size() <= skip ||
      std::strtoll(oldest.c_str() + skip, nullptr, 10) >= standing.version - keep_) {
    return true;
  }
  std::vector<EtcdKeyValue> found;
  if (!client_.Range(Key("versions/"), true, &found, nullptr)) return false;
  std::map<long long, std::vector<std::string>> records;
  for (const EtcdKeyValue& kv : found) {
    // The min keeps substr from throwing on a key shorter than the prefix.
    const std::string digits = kv.key.substr(std::min(skip, kv.key.size()));
    char* end = nullptr;
    const long long number = std::strtoll(digits.c_str(), &end, 10);
    // A key that does not end in a plain number from 1 is left out of the plan, and so is not
    // deleted.
    if (digits.empty() || end == nullptr || *end != '\0' || number < 1) continue;
    FarmVersion record;
    // A record that does not parse still gets an entry, with no chunks, so that it is deleted once
    // it is old enough.
    records[number] =
        ParseFarmVersion(kv.value, &record) ? record.chunks : std::vector<std::string>();
  }
  found.clear();
  std::vector<std::string> keys;
  if (!client_.RangeKeys(Key("blobs/"), &keys)) return false;
  std::vector<std::string> chunks;
  const std::size_t blobs = Key("blobs/").size();
  for (const std::string& key : keys) {
    if (key.size() > blobs) chunks.push_back(key.substr(blobs));
  }
  const CompactionPlan plan =
      PlanCompaction(standing.version, standing.chunks, keep_, records, chunks);
  // Records first: a record whose chunks went first would be a version
  // that names what the farm no longer holds.
  for (std::size_t at = 0; at < plan.parts.size(); at += kDeletesInTransaction) {
    EtcdClient::Transaction transaction;
    // Every batch depends on the revision the plan was made from. A publish in between may name
    // chunks the plan counts as unused, so it stops the remaining batches. The batches themselves
    // do not write `current`, so one does not stop the next.
    transaction.unchanged.emplace_back(Key("current"), revision);
    // Written with every batch for its new revision, not its value: a Publish that put its chunks
    // ahead sees that the revision changed and puts them again.
    transaction.puts.emplace_back(Key("compacted"), std::to_string(standing.version));
    const std::size_t end = std::min(plan.parts.size(), at + kDeletesInTransaction);
    for (std::size_t i = at; i < end; ++i) transaction.deletes.push_back(Key(plan.parts[i]));
    bool succeeded = false;
    if (!client_.Commit(transaction, &succeeded) || !succeeded) return false;
  }
  return true;
}

// Joins the reports with the alive/ keys, which PutReport ties to a lease, so etcd drops them when
// an agent stops renewing it. `*hosts` is cleared after both reads succeed, so a failure leaves
// the caller's list as it was.
bool FarmStore::ListHosts(std::vector<HostReport>* hosts) {
  std::vector<EtcdKeyValue> reports;
  std::vector<EtcdKeyValue> alive;
  if (!client_.Range(Key("hosts/"), true, &reports, nullptr) ||
      !client_.Range(Key("alive/"), true, &alive, nullptr)) {
    Failed();
    return false;
  }
  hosts->clear();
  const std::string alivePrefix = Key("alive/");
  for (const EtcdKeyValue& kv : reports) {
    HostReport report;
    // One unreadable report does not spoil the list; that host is left out.
    if (!ParseHostReport(kv.value, &report)) continue;
    for (const EtcdKeyValue& a : alive) {
      // Compares the whole rest of the key, so "web1" does not match the key of "web10". The name
      // is the one inside the report.
      if (a.key.compare(alivePrefix.size(), std::string::npos, report.name) == 0) {
        report.alive = true;
      }
    }
    hosts->push_back(std::move(report));
  }
  return true;
}

// Reads the report alone and not the alive/ key, so `report->alive` stays as the caller had it.
FarmStatus FarmStore::ReadReport(const std::string& name, HostReport* report) {
  std::vector<EtcdKeyValue> found;
  if (!client_.Range(Key("hosts/" + name), false, &found, nullptr)) return Failed();
  if (found.empty()) return FarmStatus::kNone;
  return ParseHostReport(found[0].value, report) ? FarmStatus::kOk : FarmStatus::kBad;
}

bool FarmStore::ForgetHost(const std::string& name) {
  // The alive key goes first: if the second delete fails, the report remains, shows as offline,
  // and the call can be repeated. An agent still running brings both back with its next PutReport.
  if (client_.Delete(Key("alive/" + name)) && client_.Delete(Key("hosts/" + name))) return true;
  Failed();
  return false;
}

// Finds the highest record with one key read, since the padded keys sort by number. It can be
// above `current`. `*number` stays 0 unless the result is kOk, and kBad means that the last key
// does not end in a version number.
FarmStatus FarmStore::LastRecordedVersion(long long* number) {
  *number = 0;
  std::string key;
  if (!client_.LastKey(Key("versions/"), &key)) return Failed();
  if (key.empty()) return FarmStatus::kNone;
  const std::string digits = key.substr(Key("versions/").size());
  char* end = nullptr;
  const long long parsed = std::strtoll(digits.c_str(), &end, 10);
  if (digits.empty() || end == nullptr || *end != '\0' || parsed < 1) return FarmStatus::kBad;
  *number = parsed;
  return FarmStatus::kOk;
}

// Three things make a promote kBad: a text that does not parse, another farm's name, and a
// signature that is refused. damage_ says which, and `*promote` is written on kOk alone.
FarmStatus FarmStore::ReadPromote(FarmPromote* promote) {
  std::vector<EtcdKeyValue> found;
  if (!client_.Range(Key("rollout/promote"), false, &found, nullptr)) {
    return FarmStatus::kUnreachable;
  }
  if (found.empty()) return FarmStatus::kNone;
  FarmPromote read;
  if (!ParseFarmPromote(found[0].value, &read)) {
    damage_ = "the promote record is not one";
    return FarmStatus::kBad;
  }
  // Compared even when no key is trusted, so a record copied from another farm's keys is refused
  // without signatures as well.
  if (read.farm != name_) {
    damage_ = "the promote record is for another farm";
    return FarmStatus::kBad;
  }
  if (keys_.Checks()) {
    const std::string refusal = keys_.Refusal(read);
    if (!refusal.empty()) {
      damage_ = refusal;
      return FarmStatus::kBad;
    }
  }
  *promote = std::move(read);
  return FarmStatus::kOk;
}

// Sets the farm's name before signing, over whatever the caller had, and drops any earlier
// signature so that it cannot go out with changed content. The put has no condition, so the latest
// promote replaces the one before.
bool FarmStore::PutPromote(FarmPromote* promote) {
  promote->farm = name_;
  promote->signature.clear();
  promote->key.clear();
  keys_.Sign(promote);
  return client_.Put(Key("rollout/promote"), FormatFarmPromote(*promote));
}

// The report is put first, because ListHosts starts from reports and would not show an alive key
// without one. The report is put without the lease and stays; the alive key goes when the lease
// ends, and the host then shows as offline with its last report.
bool FarmStore::PutReport(const HostReport& report, long long lease) {
  if (client_.Put(Key("hosts/" + report.name), FormatHostReport(report)) &&
      client_.Put(Key("alive/" + report.name), "1", lease)) {
    return true;
  }
  Failed();
  return false;
}

}  // namespace corvane
