// A client of etcd's v3 JSON gateway (the HTTP face every etcd member
// serves): ranges, puts, one compare-and-put transaction, leases and a
// watch. Requests go through libcurl, which is loaded with dlopen the first
// time a client is used: a request that needs no farm never loads it.
// Keys and values travel base64-encoded, as the gateway wants them. Each
// call tries the endpoints in turn, from the one that answered last, so
// that one member down costs a retry and not the call; the one that
// answered last can be remembered in a file, so that the next process
// starts from it too rather than waiting out a member cut off from its
// peers. A call that no member answers gives up within kCallBudgetMs.
// With https:// endpoints the member's certificate is always verified
// (its name too), against the CA file given or the system's CAs. With a
// user, the client signs in through /v3/auth/authenticate and sends the
// token on every call; a token etcd no longer takes (it expired) is
// renewed once and the call made again. A member that answers with a
// refusal (a wrong password, a missing permission, a certificate it does
// not take) is told as that refusal, never as a member that did not
// answer: the other members would only say the same.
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

// How the client shows itself to etcd: PEM files for TLS, and etcd's own
// user. Empty texts are not given.
struct EtcdAccess {
  std::string caCert;  // the CAs a member's certificate must chain to
  std::string cert;    // the client's certificate, and its key
  std::string key;
  std::string user;
  // The password is read from this file each time the client signs in,
  // and wiped from memory right after: it is kept nowhere else.
  std::string passwordFile;
};

class EtcdClient {
 public:
  // `endpoints`: comma-separated client URLs ("http://127.0.0.1:2379,...").
  explicit EtcdClient(const char* endpoints, const EtcdAccess& access = EtcdAccess());
  EtcdClient(const EtcdClient&) = delete;
  EtcdClient& operator=(const EtcdClient&) = delete;
  ~EtcdClient();

  // False when libcurl cannot be loaded or no endpoint is named: every
  // call then fails as unreachable. Loads libcurl the first time.
  bool Usable();
  // The most one call may take over all its endpoints (a watch aside).
  static constexpr int kCallBudgetMs = 4000;
  // The time one request may take at one endpoint (default 2 s).
  void SetTimeoutMs(int ms) { timeoutMs_ = ms; }
  // Starts from the endpoint the file at `path` names, and writes there
  // the one that answers when it is another. A file that cannot be read or
  // written only costs the order. With a user, its token is kept in
  // `path`-token as well (mode 0600, only this process's user may read
  // it, as the password file): etcd checks a password slowly on purpose,
  // and a request that finds a token there does not sign in again.
  void RememberIn(const std::string& path);

  // Each answers false when no member answered (unreachable, or no quorum).
  // The key `key` (with `prefix`, every key that starts with it) into
  // `out`, and the store's revision into `*revision` (may be null).
  bool Range(const std::string& key, bool prefix, std::vector<EtcdKeyValue>* out,
             long long* revision);
  // The greatest key that starts with `prefix` into `*key` ("" when none).
  bool LastKey(const std::string& prefix, std::string* key);
  // The least such key.
  bool FirstKey(const std::string& prefix, std::string* key);
  // Removes `key` (a key that is not there is no failure).
  bool Delete(const std::string& key);
  // Puts `value` at `key`, under `lease` (0: none).
  bool Put(const std::string& key, const std::string& value, long long lease = 0);
  // One transaction: when `key`'s modification revision is `modRevision`
  // (0: the key does not exist), every put of `puts`; `*succeeded` says
  // whether the comparison held.
  bool PutIfUnchanged(const std::string& key, long long modRevision,
                      const std::vector<std::pair<std::string, std::string>>& puts,
                      bool* succeeded);
  // One transaction of several comparisons, puts and deletes (at most 128
  // of each: etcd refuses more): when every key of `unchanged` has its
  // modification revision (0: the key does not exist), every put, then
  // every delete.
  struct Transaction {
    std::vector<std::pair<std::string, long long>> unchanged;
    std::vector<std::pair<std::string, std::string>> puts;
    std::vector<std::string> deletes;
  };
  bool Commit(const Transaction& transaction, bool* succeeded);
  // Whether the last call that got no answer sent its request to a member
  // (which may then have done it), rather than reaching none.
  bool LastRequestWentOut() const { return wentOut_; }
  // The keys (not the values) that start with `prefix`, into `out`.
  bool RangeKeys(const std::string& prefix, std::vector<std::string>* out);
  bool GrantLease(int ttlSeconds, long long* id);
  // Renews lease `id`; `*alive` is false when it has expired already.
  bool KeepLeaseAlive(long long id, bool* alive);

  enum class WatchEnd { kEvent, kQuiet, kFailed };
  // Watches `key` from `startRevision` until something happens to it (or
  // the watch is cancelled, as after a compaction: kEvent as well, since
  // the caller reads the key again either way), or `waitMs` pass quietly.
  // With `rangeEnd`, every key from `key` up to it (not included).
  WatchEnd Watch(const std::string& key, long long startRevision, int waitMs,
                 const std::string& rangeEnd = std::string());

  // Whether the last call that failed found etcd refusing this client
  // rather than no member answering; Refusal() then says what was refused,
  // in the words a message shows ("etcd refused user corvane-tool:
  // permission denied on /corvane/web/current"). Only letters, digits,
  // spaces and ".,:;/_=()'-@" ever appear in it, whatever etcd said.
  bool Refused() const { return refused_; }
  const std::string& Refusal() const { return refusal_; }

 private:
  bool EdgeKey(const std::string& prefix, bool last, std::string* key);
  // The keys that start with `prefix`, in key order (`descending`: the
  // other way), at most `limit` of them (0: all).
  bool KeysUnder(const std::string& prefix, int limit, bool descending,
                 std::vector<std::string>* out);
  // How one request to one member ended.
  enum class Sent { kAnswered, kNoAnswer, kRefused, kTokenRejected, kTlsFailed };
  // POSTs `body` to `path` at the endpoints in turn; the answer of the
  // first that answers 200 into `*answer`. `key` is the key the call is
  // about, as a refusal names it.
  bool Post(const char* path, const std::string& body, std::string* answer, const std::string& key);
  bool Call(const char* path, const std::string& body, std::string* answer, const std::string& key,
            bool withToken);
  Sent PostTo(const std::string& endpoint, const char* path, const std::string& body,
              std::string* answer, int timeoutMs, void* watchState, bool withToken,
              std::string* why);
  // Signs in as the user; false with the refusal set when that fails.
  bool Authenticate();
  // The token the memory holds for this user, into token_ (none: empty).
  void RecallToken();
  void KeepToken();
  void Refuse(const std::string& why, const std::string& key);

  EtcdAccess access_;
  std::string token_;
  bool refused_ = false;
  std::string refusal_;

  void* curl_ = nullptr;
  bool opened_ = false;
  std::vector<std::string> endpoints_;
  std::size_t preferred_ = 0;
  int timeoutMs_ = 2000;
  std::string memory_;
  std::string tokenMemory_;
  // The endpoint the memory file names (-1: none or unknown).
  long remembered_ = -1;
  bool wentOut_ = false;
};

// Base64 (RFC 4648, with padding) as the gateway writes keys and values.
std::string EncodeBase64(const std::string& bytes);
// False when `text` is not base64.
bool DecodeBase64(const std::string& text, std::string* bytes);

}  // namespace corvane

#endif  // CORVANE_FARM_ETCD_CLIENT_H_
