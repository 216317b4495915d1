// A client of etcd's v3 JSON gateway (the HTTP face every etcd member
// serves): ranges, puts, one compare-and-put transaction, leases and a
// watch. Requests go through libcurl, which is loaded with dlopen the first
// time a client is used: a request that needs no farm never loads it.
// Keys and values travel base64-encoded, as the gateway wants them. Each
// call tries the endpoints in turn, from the one that answered last, so
// that one member down costs a retry and not the call.
#ifndef CORVANE_FARM_ETCD_CLIENT_H_
#define CORVANE_FARM_ETCD_CLIENT_H_

#include <string>
#include <utility>
#include <vector>

namespace corvane {

struct EtcdKeyValue {
  std::string key;
  std::string value;
  long long modRevision = 0;
};

class EtcdClient {
 public:
  // `endpoints`: comma-separated client URLs ("http://127.0.0.1:2379,...").
  explicit EtcdClient(const char* endpoints);
  EtcdClient(const EtcdClient&) = delete;
  EtcdClient& operator=(const EtcdClient&) = delete;
  ~EtcdClient();

  // False when libcurl cannot be loaded or no endpoint is named: every
  // call then fails as unreachable. Loads libcurl the first time.
  bool Usable();
  // The time one request may take at one endpoint (default 2 s).
  void SetTimeoutMs(int ms) { timeoutMs_ = ms; }

  // Each answers false when no member answered (unreachable, or no quorum).
  // The key `key` (with `prefix`, every key that starts with it) into
  // `out`, and the store's revision into `*revision` (may be null).
  bool Range(const std::string& key, bool prefix, std::vector<EtcdKeyValue>* out,
             long long* revision);
  // Puts `value` at `key`, under `lease` (0: none).
  bool Put(const std::string& key, const std::string& value, long long lease = 0);
  // One transaction: when `key`'s modification revision is `modRevision`
  // (0: the key does not exist), every put of `puts`; `*succeeded` says
  // whether the comparison held.
  bool PutIfUnchanged(const std::string& key, long long modRevision,
                      const std::vector<std::pair<std::string, std::string>>& puts,
                      bool* succeeded);
  bool GrantLease(int ttlSeconds, long long* id);
  // Renews lease `id`; `*alive` is false when it has expired already.
  bool KeepLeaseAlive(long long id, bool* alive);

  enum class WatchEnd { kEvent, kQuiet, kFailed };
  // Watches `key` from `startRevision` until something happens to it (or
  // the watch is cancelled, as after a compaction: kEvent as well, since
  // the caller reads the key again either way), or `waitMs` pass quietly.
  WatchEnd Watch(const std::string& key, long long startRevision, int waitMs);

 private:
  // POSTs `body` to `path` at the endpoints in turn; the answer of the
  // first that answers 200 into `*answer`.
  bool Post(const char* path, const std::string& body, std::string* answer);
  bool PostTo(const std::string& endpoint, const char* path, const std::string& body,
              std::string* answer, int timeoutMs, void* watchState);

  void* curl_ = nullptr;
  bool opened_ = false;
  std::vector<std::string> endpoints_;
  std::size_t preferred_ = 0;
  int timeoutMs_ = 2000;
};

// Base64 (RFC 4648, with padding) as the gateway writes keys and values.
std::string EncodeBase64(const std::string& bytes);
// False when `text` is not base64.
bool DecodeBase64(const std::string& text, std::string* bytes);

}  // namespace corvane

#endif  // CORVANE_FARM_ETCD_CLIENT_H_
