#include "farm/etcd_client.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace corvane {

namespace {

// libcurl's calls, from the library loaded on first use.
struct CurlCalls {
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_easy_init) init = nullptr;
  decltype(&curl_easy_setopt) setopt = nullptr;
  decltype(&curl_easy_perform) perform = nullptr;
  decltype(&curl_easy_getinfo) getinfo = nullptr;
  decltype(&curl_easy_cleanup) cleanup = nullptr;
  decltype(&curl_easy_reset) reset = nullptr;
  decltype(&curl_slist_append) slistAppend = nullptr;
  decltype(&curl_slist_free_all) slistFree = nullptr;
};

const CurlCalls* LoadCurl() {
  static CurlCalls calls;
  static bool tried = false;
  static bool loaded = false;
  if (tried) return loaded ? &calls : nullptr;
  tried = true;
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  calls.globalInit =
      reinterpret_cast<decltype(calls.globalInit)>(dlsym(library, "curl_global_init"));
  calls.init = reinterpret_cast<decltype(calls.init)>(dlsym(library, "curl_easy_init"));
  calls.setopt = reinterpret_cast<decltype(calls.setopt)>(dlsym(library, "curl_easy_setopt"));
  calls.perform = reinterpret_cast<decltype(calls.perform)>(dlsym(library, "curl_easy_perform"));
  calls.getinfo = reinterpret_cast<decltype(calls.getinfo)>(dlsym(library, "curl_easy_getinfo"));
  calls.cleanup = reinterpret_cast<decltype(calls.cleanup)>(dlsym(library, "curl_easy_cleanup"));
  calls.reset = reinterpret_cast<decltype(calls.reset)>(dlsym(library, "curl_easy_reset"));
  calls.slistAppend =
      reinterpret_cast<decltype(calls.slistAppend)>(dlsym(library, "curl_slist_append"));
  calls.slistFree =
      reinterpret_cast<decltype(calls.slistFree)>(dlsym(library, "curl_slist_free_all"));
  loaded = calls.globalInit && calls.init && calls.setopt && calls.perform && calls.getinfo &&
           calls.cleanup && calls.reset && calls.slistAppend && calls.slistFree;
  if (loaded) loaded = calls.globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return loaded ? &calls : nullptr;
}

// What a watch's stream has said so far.
struct WatchState {
  std::string seen;
  bool created = false;
  bool happened = false;
};

struct Sink {
  std::string* answer;
  WatchState* watch;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  if (sink->watch == nullptr) {
    // No answer of the gateway comes near this; a larger one is not its.
    if (sink->answer->size() + bytes > (64u << 20)) return 0;
    sink->answer->append(data, bytes);
    return bytes;
  }
  // A watch streams one JSON object a message. Values are base64 and
  // numbers are quoted, so these names cannot appear inside a value.
  WatchState* state = sink->watch;
  state->seen.append(data, bytes);
  if (state->seen.find("\"created\"") != std::string::npos) state->created = true;
  if (state->seen.find("\"events\"") != std::string::npos ||
      state->seen.find("\"compact_revision\"") != std::string::npos ||
      state->seen.find("\"canceled\"") != std::string::npos) {
    state->happened = true;
    return 0;  // ends the transfer: the caller reads the key again
  }
  if (state->seen.size() > 4096) state->seen.erase(0, state->seen.size() - 64);
  return bytes;
}

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void Field(Writer& w, const char* name, const std::string& value) {
  w.Key(name);
  w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

long long NumberOf(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return 0;
  auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return 0;
  if (it->value.IsString()) return std::strtoll(it->value.GetString(), nullptr, 10);
  if (it->value.IsInt64()) return it->value.GetInt64();
  return 0;
}

std::string TextOf(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return std::string();
  auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::string();
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

// The first key after every key that starts with `prefix`.
std::string RangeEnd(std::string prefix) {
  while (!prefix.empty()) {
    unsigned char last = static_cast<unsigned char>(prefix.back());
    if (last < 0xff) {
      prefix.back() = static_cast<char>(last + 1);
      return prefix;
    }
    prefix.pop_back();
  }
  return std::string(1, '\0');
}

}  // namespace

std::string EncodeBase64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool DecodeBase64(const std::string& text, std::string* bytes) {
  bytes->clear();
  if (text.size() % 4 != 0) return false;
  bytes->reserve(text.size() / 4 * 3);
  unsigned value = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= 'A' && c <= 'Z') {
      digit = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      digit = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      digit = c - '0' + 52;
    } else if (c == '+') {
      digit = 62;
    } else if (c == '/') {
      digit = 63;
    } else if (c == '=' && i + 2 >= text.size()) {
      ++padding;
      digit = 0;
    } else {
      return false;
    }
    if (padding > 0 && c != '=') return false;
    value = (value << 6) | static_cast<unsigned>(digit);
    bits += 6;
    if (bits == 24) {
      bytes->push_back(static_cast<char>(value >> 16));
      bytes->push_back(static_cast<char>(value >> 8));
      bytes->push_back(static_cast<char>(value));
      value = 0;
      bits = 0;
    }
  }
  bytes->resize(bytes->size() - padding);
  return true;
}

EtcdClient::EtcdClient(const char* endpoints) {
  const char* at = endpoints != nullptr ? endpoints : "";
  while (*at != '\0') {
    const char* end = std::strchr(at, ',');
    std::string one(at, end != nullptr ? static_cast<std::size_t>(end - at) : std::strlen(at));
    while (!one.empty() && (one.back() == ' ' || one.back() == '/')) one.pop_back();
    while (!one.empty() && one.front() == ' ') one.erase(0, 1);
    if (!one.empty()) endpoints_.push_back(one);
    if (end == nullptr) break;
    at = end + 1;
  }
}

EtcdClient::~EtcdClient() {
  if (curl_ != nullptr) LoadCurl()->cleanup(static_cast<CURL*>(curl_));
}

bool EtcdClient::Usable() {
  if (!opened_) {
    opened_ = true;
    const CurlCalls* calls = LoadCurl();
    if (calls != nullptr) curl_ = calls->init();
  }
  return curl_ != nullptr && !endpoints_.empty();
}

bool EtcdClient::PostTo(const std::string& endpoint, const char* path, const std::string& body,
                        std::string* answer, int timeoutMs, void* watchState) {
  const CurlCalls* calls = LoadCurl();
  CURL* curl = static_cast<CURL*>(curl_);
  calls->reset(curl);
  const std::string url = endpoint + path;
  Sink sink{answer, static_cast<WatchState*>(watchState)};
  curl_slist* headers = calls->slistAppend(nullptr, "Content-Type: application/json");
  calls->setopt(curl, CURLOPT_URL, url.c_str());
  calls->setopt(curl, CURLOPT_POST, 1L);
  calls->setopt(curl, CURLOPT_POSTFIELDS, body.data());
  calls->setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  calls->setopt(curl, CURLOPT_HTTPHEADER, headers);
  calls->setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  calls->setopt(curl, CURLOPT_WRITEDATA, &sink);
  calls->setopt(curl, CURLOPT_NOSIGNAL, 1L);
  calls->setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 1000L);
  calls->setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  calls->setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  const CURLcode code = calls->perform(curl);
  long status = 0;
  calls->getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  long sent = 0;
  calls->getinfo(curl, CURLINFO_REQUEST_SIZE, &sent);
  if (sent > 0 && !(code == CURLE_OK && status == 200)) wentOut_ = true;
  calls->slistFree(headers);
  if (watchState != nullptr) return status == 200 || code == CURLE_OK;
  return code == CURLE_OK && status == 200;
}

namespace {

long long MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

void EtcdClient::RememberIn(const std::string& path) {
  memory_ = path;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return;
  char line[1024] = "";
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  if (!read) return;
  line[std::strcspn(line, "\n")] = '\0';
  for (std::size_t i = 0; i < endpoints_.size(); ++i) {
    if (endpoints_[i] == line) {
      preferred_ = i;
      remembered_ = static_cast<long>(i);
    }
  }
}

bool EtcdClient::Post(const char* path, const std::string& body, std::string* answer) {
  wentOut_ = false;
  if (!Usable()) return false;
  const long long deadline = MonotonicMs() + kCallBudgetMs;
  for (std::size_t tried = 0; tried < endpoints_.size(); ++tried) {
    const std::size_t index = (preferred_ + tried) % endpoints_.size();
    const long long left = deadline - MonotonicMs();
    if (left < 50) break;
    answer->clear();
    if (PostTo(endpoints_[index], path, body, answer,
               static_cast<int>(left < timeoutMs_ ? left : timeoutMs_), nullptr)) {
      preferred_ = index;
      if (!memory_.empty() && remembered_ != static_cast<long>(index)) {
        // Written beside and renamed: a process reading it meanwhile sees
        // the old name or the new one.
        remembered_ = static_cast<long>(index);
        const std::string temp = memory_ + "." + std::to_string(getpid());
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
          const std::string line = endpoints_[index] + "\n";
          const bool written =
              write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
          if (close(fd) != 0 || !written || std::rename(temp.c_str(), memory_.c_str()) != 0) {
            unlink(temp.c_str());
          }
        }
      }
      return true;
    }
  }
  return false;
}

bool EtcdClient::Range(const std::string& key, bool prefix, std::vector<EtcdKeyValue>* out,
                       long long* revision) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Field(w, "key", EncodeBase64(key));
  if (prefix) Field(w, "range_end", EncodeBase64(RangeEnd(key)));
  w.EndObject();
  std::string answer;
  if (!Post("/v3/kv/range", buffer.GetString(), &answer)) return false;
  rapidjson::Document doc;
  doc.Parse(answer.data(), answer.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  if (revision != nullptr) {
    auto header = doc.FindMember("header");
    *revision = header != doc.MemberEnd() ? NumberOf(header->value, "revision") : 0;
  }
  out->clear();
  auto kvs = doc.FindMember("kvs");
  if (kvs == doc.MemberEnd() || !kvs->value.IsArray()) return true;
  for (const rapidjson::Value& kv : kvs->value.GetArray()) {
    EtcdKeyValue one;
    if (!DecodeBase64(TextOf(kv, "key"), &one.key) ||
        !DecodeBase64(TextOf(kv, "value"), &one.value)) {
      return false;
    }
    one.modRevision = NumberOf(kv, "mod_revision");
    out->push_back(std::move(one));
  }
  return true;
}

bool EtcdClient::LastKey(const std::string& prefix, std::string* key) {
  return EdgeKey(prefix, true, key);
}

bool EtcdClient::FirstKey(const std::string& prefix, std::string* key) {
  return EdgeKey(prefix, false, key);
}

bool EtcdClient::EdgeKey(const std::string& prefix, bool last, std::string* key) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Field(w, "key", EncodeBase64(prefix));
  Field(w, "range_end", EncodeBase64(RangeEnd(prefix)));
  Field(w, "limit", "1");
  Field(w, "sort_order", last ? "DESCEND" : "ASCEND");
  Field(w, "sort_target", "KEY");
  w.Key("keys_only");
  w.Bool(true);
  w.EndObject();
  std::string answer;
  if (!Post("/v3/kv/range", buffer.GetString(), &answer)) return false;
  rapidjson::Document doc;
  doc.Parse(answer.data(), answer.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  key->clear();
  auto kvs = doc.FindMember("kvs");
  if (kvs == doc.MemberEnd() || !kvs->value.IsArray() || kvs->value.Empty()) return true;
  return DecodeBase64(TextOf(kvs->value[0], "key"), key);
}

bool EtcdClient::Delete(const std::string& key) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Field(w, "key", EncodeBase64(key));
  w.EndObject();
  std::string answer;
  return Post("/v3/kv/deleterange", buffer.GetString(), &answer);
}

bool EtcdClient::Put(const std::string& key, const std::string& value, long long lease) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Field(w, "key", EncodeBase64(key));
  Field(w, "value", EncodeBase64(value));
  if (lease != 0) Field(w, "lease", std::to_string(lease));
  w.EndObject();
  std::string answer;
  return Post("/v3/kv/put", buffer.GetString(), &answer);
}

bool EtcdClient::PutIfUnchanged(const std::string& key, long long modRevision,
                                const std::vector<std::pair<std::string, std::string>>& puts,
                                bool* succeeded) {
  Transaction transaction;
  transaction.unchanged.emplace_back(key, modRevision);
  transaction.puts = puts;
  return Commit(transaction, succeeded);
}

bool EtcdClient::Commit(const Transaction& transaction, bool* succeeded) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key("compare");
  w.StartArray();
  for (const auto& compare : transaction.unchanged) {
    w.StartObject();
    Field(w, "key", EncodeBase64(compare.first));
    Field(w, "target", "MOD");
    Field(w, "result", "EQUAL");
    Field(w, "mod_revision", std::to_string(compare.second));
    w.EndObject();
  }
  w.EndArray();
  w.Key("success");
  w.StartArray();
  for (const auto& put : transaction.puts) {
    w.StartObject();
    w.Key("request_put");
    w.StartObject();
    Field(w, "key", EncodeBase64(put.first));
    Field(w, "value", EncodeBase64(put.second));
    w.EndObject();
    w.EndObject();
  }
  for (const std::string& key : transaction.deletes) {
    w.StartObject();
    w.Key("request_delete_range");
    w.StartObject();
    Field(w, "key", EncodeBase64(key));
    w.EndObject();
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  std::string answer;
  if (!Post("/v3/kv/txn", buffer.GetString(), &answer)) return false;
  rapidjson::Document doc;
  doc.Parse(answer.data(), answer.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  auto it = doc.FindMember("succeeded");
  *succeeded = it != doc.MemberEnd() && it->value.IsBool() && it->value.GetBool();
  return true;
}

bool EtcdClient::RangeKeys(const std::string& prefix, std::vector<std::string>* out) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Field(w, "key", EncodeBase64(prefix));
  Field(w, "range_end", EncodeBase64(RangeEnd(prefix)));
  w.Key("keys_only");
  w.Bool(true);
  w.EndObject();
  std::string answer;
  if (!Post("/v3/kv/range", buffer.GetString(), &answer)) return false;
  rapidjson::Document doc;
  doc.Parse(answer.data(), answer.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  out->clear();
  auto kvs = doc.FindMember("kvs");
  if (kvs == doc.MemberEnd() || !kvs->value.IsArray()) return true;
  for (const rapidjson::Value& kv : kvs->value.GetArray()) {
    std::string key;
    if (!DecodeBase64(TextOf(kv, "key"), &key)) return false;
    out->push_back(std::move(key));
  }
  return true;
}

bool EtcdClient::GrantLease(int ttlSeconds, long long* id) {
  const std::string body = "{\"TTL\":\"" + std::to_string(ttlSeconds) + "\"}";
  std::string answer;
  if (!Post("/v3/lease/grant", body, &answer)) return false;
  rapidjson::Document doc;
  doc.Parse(answer.data(), answer.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  *id = NumberOf(doc, "ID");
  return *id != 0;
}

bool EtcdClient::KeepLeaseAlive(long long id, bool* alive) {
  const std::string body = "{\"ID\":\"" + std::to_string(id) + "\"}";
  std::string answer;
  if (!Post("/v3/lease/keepalive", body, &answer)) return false;
  rapidjson::Document doc;
  doc.Parse(answer.data(), answer.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  auto result = doc.FindMember("result");
  *alive = result != doc.MemberEnd() && NumberOf(result->value, "TTL") > 0;
  return true;
}

EtcdClient::WatchEnd EtcdClient::Watch(const std::string& key, long long startRevision, int waitMs,
                                       const std::string& rangeEnd) {
  if (!Usable()) return WatchEnd::kFailed;
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key("create_request");
  w.StartObject();
  Field(w, "key", EncodeBase64(key));
  if (!rangeEnd.empty()) Field(w, "range_end", EncodeBase64(rangeEnd));
  Field(w, "start_revision", std::to_string(startRevision));
  w.EndObject();
  w.EndObject();
  WatchState state;
  std::string unused;
  PostTo(endpoints_[preferred_], "/v3/watch", buffer.GetString(), &unused, waitMs, &state);
  if (state.happened) return WatchEnd::kEvent;
  if (state.created) return WatchEnd::kQuiet;
  // This member did not take the watch: the next call tries another.
  preferred_ = (preferred_ + 1) % endpoints_.size();
  return WatchEnd::kFailed;
}

}  // namespace corvane
