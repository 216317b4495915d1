/*
 * Talks to an etcd cluster through its v3 JSON gateway, with libcurl loaded at run time, and turns
 * reads, writes, leases, transactions and watches into HTTP posts. A request goes from its method
 * through Post, which finds a token, to Call, which tries the members from the preferred one on,
 * and then to PostTo, which asks one member and sorts the outcome. Watch goes straight to PostTo,
 * and Collect reads its stream as it arrives. These calls share one curl handle, the token, the
 * preferred member and the refusal state, so a client serves one call at a time. Usable must have
 * returned true before PostTo runs.
 */
#include "farm/etcd_client.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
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
  // The types are taken from curl's header without calling the functions, so calls through the
  // table are checked against the real signatures while the program needs no link to the library.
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

// Loads the library once a process and gives the same table to later callers. A failure is
// remembered as well, so a missing library costs one attempt and then yields null each time.
const CurlCalls* LoadCurl() {
  static CurlCalls calls;
  static bool tried = false;
  static bool loaded = false;
  if (tried) return loaded ? &calls : nullptr;
  tried = true;
  // RTLD_NOW makes an unresolvable symbol fail here and not in the middle of a request; RTLD_LOCAL
  // keeps the library's symbols out of the lookups of others.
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
  // One missing function makes the whole table unusable, so callers check the table's pointer and
  // not the single entries.
  loaded = calls.globalInit && calls.init && calls.setopt && calls.perform && calls.getinfo &&
           calls.cleanup && calls.reset && calls.slistAppend && calls.slistFree;
  // The global set-up has to succeed before any easy handle is made, hence it belongs to loading.
  if (loaded) loaded = calls.globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return loaded ? &calls : nullptr;
}

// What a watch's stream has said so far.
struct WatchState {
  // The stream's recent text, kept across chunks so that a name cut in two by a chunk boundary is
  // still found.
  std::string seen;
  bool created = false;
  bool happened = false;
  // Cancelled because etcd no longer takes the token, or because the
  // user may not read the key.
  bool tokenRejected = false;
  bool denied = false;
};

// Where Collect puts a transfer's bytes: with a null watch they are gathered in answer, otherwise
// they go to the watch's state and answer stays untouched.
struct Sink {
  std::string* answer;
  WatchState* watch;
};

// libcurl's write callback. Returning another number than the bytes handed in makes libcurl end
// the transfer with an error, which is used here both to refuse an oversized answer and to end a
// watch early.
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
  // A compacted start revision and a cancelled watch count as happenings too: in both cases the
  // stream can tell nothing more, and reading the key anew is the way on.
  if (state->seen.find("\"events\"") != std::string::npos ||
      state->seen.find("\"compact_revision\"") != std::string::npos ||
      state->seen.find("\"canceled\"") != std::string::npos) {
    state->happened = true;
    state->tokenRejected = state->seen.find("Unauthenticated") != std::string::npos ||
                           state->seen.find("auth token") != std::string::npos;
    state->denied = state->seen.find("PermissionDenied") != std::string::npos;
    return 0;  // ends the transfer: the caller reads the key again
  }
  // Keeps a long watch from growing without bound: at 4100 bytes the first 4036 go and 64 stay.
  // The longest name searched for has 18 characters with its quotes, so a name begun at the end of
  // one chunk survives the cut. That created was seen is held in its flag and not lost.
  if (state->seen.size() > 4096) state->seen.erase(0, state->seen.size() - 64);
  return bytes;
}

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Writes the value by its length, so zero bytes inside it are escaped by the writer and do not end
// it.
void Field(Writer& w, const char* name, const std::string& value) {
  w.Key(name);
  w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// Reads a number in either form the gateway uses: 64-bit ones come quoted, as "42", small ones
// such as a gRPC code come bare. A missing field gives 0, which fits, as the gateway leaves out
// fields that are zero.
long long NumberOf(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return 0;
  auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return 0;
  if (it->value.IsString()) return std::strtoll(it->value.GetString(), nullptr, 10);
  if (it->value.IsInt64()) return it->value.GetInt64();
  return 0;
}

// A missing field and one that is not a string both read as empty; callers that must tell them
// from an empty value cannot do so here.
std::string TextOf(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return std::string();
  auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::string();
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

// `text` as a message may show it anywhere, a page's HTML included: cut
// short, and anything but letters, digits, spaces and plain punctuation
// as "?".
std::string Shown(const std::string& text) {
  std::string shown;
  for (char c : text) {
    // The limit counts bytes of output, so the result is at most 303 long with its dots. A
    // multi-byte character turns into one "?" for each of its bytes.
    if (shown.size() >= 300) {
      shown += "...";
      break;
    }
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::strchr(" .,:;/_=()'-@", c) != nullptr;
    // strchr also finds the terminating zero of its list, so a zero byte would pass as plain
    // without the second test.
    shown += plain && c != '\0' ? c : '?';
  }
  return shown;
}

// Clears `text`'s bytes where they are before it is let go: a password
// is not left in freed memory.
void Wipe(std::string* text) {
  // explicit_bzero is not dropped by the optimizer as a plain memset before a free may be. It
  // covers the string's present size, so a string holding a secret should be wiped before it is
  // shortened or assigned anew.
  if (!text->empty()) explicit_bzero(&(*text)[0], text->size());
  text->clear();
}

// The first line of the file at `path` (a password), false when it
// cannot be read or holds none.
bool ReadFirstLine(const std::string& path, std::string* line) {
  // O_NOCTTY keeps a path that names a terminal from becoming the process's controlling terminal,
  // and O_CLOEXEC keeps the descriptor from programs started later.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  char buffer[1024];
  ssize_t n;
  // Repeats only a read that a signal interrupted. One successful read is all that is taken, so at
  // most 1023 bytes of the file are looked at.
  while ((n = read(fd, buffer, sizeof buffer - 1)) < 0 && errno == EINTR) {
  }
  close(fd);
  if (n <= 0) {
    explicit_bzero(buffer, sizeof buffer);
    return false;
  }
  std::size_t length = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < length; ++i) {
    // Shortening length also ends the loop. A carriage return ends the line as well: "secret\r\n"
    // gives the 6 bytes of "secret".
    if (buffer[i] == '\n' || buffer[i] == '\r') length = i;
  }
  line->reserve(length);
  line->assign(buffer, length);
  explicit_bzero(buffer, sizeof buffer);
  return !line->empty();
}

// Whether libcurl's `code` is a failure of TLS itself: a certificate
// that does not verify, a client certificate or key that cannot be used,
// a handshake the member ends.
bool IsTlsFailure(CURLcode code) {
  // Compared as plain numbers, so the list does not depend on which of these names the curl header
  // in use defines.
  switch (static_cast<int>(code)) {
    case 35:  // CURLE_SSL_CONNECT_ERROR
    case 53:  // CURLE_SSL_ENGINE_NOTFOUND
    case 54:  // CURLE_SSL_ENGINE_SETFAILED
    case 58:  // CURLE_SSL_CERTPROBLEM
    case 59:  // CURLE_SSL_CIPHER
    case 60:  // CURLE_PEER_FAILED_VERIFICATION
    case 66:  // CURLE_SSL_ENGINE_INITFAILED
    case 77:  // CURLE_SSL_CACERT_BADFILE
    case 82:  // CURLE_SSL_CRL_BADFILE
    case 83:  // CURLE_SSL_ISSUER_ERROR
    case 90:  // CURLE_SSL_PINNEDPUBKEYNOTMATCH
    case 91:  // CURLE_SSL_INVALIDCERTSTATUS
    case 98:  // CURLE_SSL_CLIENTCERT
      return true;
    default: return false;
  }
}

// The first key after every key that starts with `prefix`.
std::string RangeEnd(std::string prefix) {
  // Raises the last byte that can be raised and drops the 0xff bytes behind it: "/a/" gives "/a0",
  // as "0" follows "/", and "a" with a 0xff behind it gives "b". The end is exclusive, so the
  // result itself is not part of the range.
  while (!prefix.empty()) {
    unsigned char last = static_cast<unsigned char>(prefix.back());
    if (last < 0xff) {
      prefix.back() = static_cast<char>(last + 1);
      return prefix;
    }
    prefix.pop_back();
  }
  // No byte could be raised, so no key bounds the range from above; a single zero byte as
  // range_end tells etcd to go on to the last key.
  return std::string(1, '\0');
}

}  // namespace

// Standard base64 with padding, as the gateway wants keys and values. Every 3 bytes begun become 4
// digits, so 4 bytes give 8.
std::string EncodeBase64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts matter: a char of 0x80 or more may be negative, and its sign bits would spill over
    // the other bytes.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One or two bytes are left over, filled up with zero bits and padded: "a" gives "YQ==", "ab"
  // gives "YWI=".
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

// Strict inverse of EncodeBase64: a wrong length, a foreign character or misplaced padding gives
// false, and bytes may then hold a part. Empty text is valid and gives no bytes, which Range
// relies on for values the gateway leaves out.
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
      // Padding is taken in the last two places only, and the test after the chain refuses a digit
      // behind it, as in "YQ=x".
      ++padding;
      digit = 0;
    } else {
      return false;
    }
    if (padding > 0 && c != '=') return false;
    value = (value << 6) | static_cast<unsigned>(digit);
    bits += 6;
    // Four digits make 24 bits, which leave as three bytes, highest first; starting again from 0
    // keeps value within its 32 bits.
    if (bits == 24) {
      bytes->push_back(static_cast<char>(value >> 16));
      bytes->push_back(static_cast<char>(value >> 8));
      bytes->push_back(static_cast<char>(value));
      value = 0;
      bits = 0;
    }
  }
  // Padding went in as zero digits, so the last group gave one byte too many for each "=": "YQ=="
  // yields three bytes, of which two are dropped and "a" stays.
  bytes->resize(bytes->size() - padding);
  return true;
}

// Splits the list at commas. Spaces around a part go, and trailing slashes too, since the paths
// appended later begin with one. Empty parts are skipped: "a/ , ,b" gives "a" and "b". A null list
// gives no endpoints, and Usable then says false.
EtcdClient::EtcdClient(const char* endpoints, const EtcdAccess& access) : access_(access) {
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
  // A handle exists only if LoadCurl had succeeded in Usable, so its table is not null here.
  if (curl_ != nullptr) LoadCurl()->cleanup(static_cast<CURL*>(curl_));
  Wipe(&token_);
}

// Makes the curl handle on first use. The attempt is marked before it is made, so a failed one is
// not repeated by this client.
bool EtcdClient::Usable() {
  if (!opened_) {
    opened_ = true;
    const CurlCalls* calls = LoadCurl();
    if (calls != nullptr) curl_ = calls->init();
  }
  return curl_ != nullptr && !endpoints_.empty();
}

// Sends one request to one member and sorts the result for Call: answered, refused by etcd, token
// rejected, TLS failed, or no answer. why is filled for the refused, rejected and TLS results.
// With a watchState the stream goes to that state, and the detailed sorting is skipped.
EtcdClient::Sent EtcdClient::PostTo(const std::string& endpoint, const char* path,
                                    const std::string& body, std::string* answer, int timeoutMs,
                                    void* watchState, bool withToken, std::string* why) {
  const CurlCalls* calls = LoadCurl();
  CURL* curl = static_cast<CURL*>(curl_);
  // Clears the options of the previous request but keeps open connections, so a following request
  // to the same member can reuse one.
  calls->reset(curl);
  const std::string url = endpoint + path;
  Sink sink{answer, static_cast<WatchState*>(watchState)};
  curl_slist* headers = calls->slistAppend(nullptr, "Content-Type: application/json");
  std::string authorization;
  if (withToken && !token_.empty()) {
    authorization = "Authorization: " + token_;
    // libcurl copies the string into the list, so the local one can be wiped at once. When the
    // append fails, the old list is still valid and is kept.
    curl_slist* more = calls->slistAppend(headers, authorization.c_str());
    if (more != nullptr) headers = more;
    Wipe(&authorization);
  }
  // Starts empty because libcurl fills it only on some failures. It must live until perform
  // returns.
  char error[CURL_ERROR_SIZE] = "";
  calls->setopt(curl, CURLOPT_ERRORBUFFER, error);
  // A member's certificate is always verified, and its name: a TLS that
  // took any certificate would let anyone between stand in for etcd.
  calls->setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  calls->setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!access_.caCert.empty()) calls->setopt(curl, CURLOPT_CAINFO, access_.caCert.c_str());
  if (!access_.cert.empty()) {
    calls->setopt(curl, CURLOPT_SSLCERT, access_.cert.c_str());
    calls->setopt(curl, CURLOPT_SSLKEY, access_.key.c_str());
  }
  calls->setopt(curl, CURLOPT_URL, url.c_str());
  calls->setopt(curl, CURLOPT_POST, 1L);
  // libcurl keeps the pointer and does not copy the body, so body has to outlive perform. The size
  // is given so that libcurl need not look for a terminator.
  calls->setopt(curl, CURLOPT_POSTFIELDS, body.data());
  calls->setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  calls->setopt(curl, CURLOPT_HTTPHEADER, headers);
  calls->setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  calls->setopt(curl, CURLOPT_WRITEDATA, &sink);
  // Without this, libcurl may use signals for its timeouts, which would disturb the rest of the
  // process.
  calls->setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A member that does not even accept a connection costs at most a second, leaving time for the
  // others.
  calls->setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 1000L);
  // Bounds the whole transfer. For a watch this is the length of the wait, so running into it is
  // the usual end of a quiet one.
  calls->setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  // Only the endpoint's own scheme: an https:// endpoint is never spoken
  // to in plain HTTP.
  const bool tls = endpoint.compare(0, 8, "https://") == 0;
  calls->setopt(curl, CURLOPT_PROTOCOLS_STR, tls ? "https" : "http");
  const CURLcode code = calls->perform(curl);
  long status = 0;
  calls->getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  long sent = 0;
  calls->getinfo(curl, CURLINFO_REQUEST_SIZE, &sent);
  // Some of the request left, but no clean answer came, so etcd may have carried it out. Call
  // takes the mark back when etcd says outright that it refused.
  if (sent > 0 && !(code == CURLE_OK && status == 200)) wentOut_ = true;
  // The list must stay alive through perform, as the handle only points to it.
  calls->slistFree(headers);
  // A watch mostly ends by its timeout or by Collect stopping it, both errors to libcurl, so a 200
  // status is enough to count as answered.
  if (watchState != nullptr) {
    return status == 200 || code == CURLE_OK ? Sent::kAnswered : Sent::kNoAnswer;
  }
  if (code == CURLE_OK && status == 200) return Sent::kAnswered;
  if (IsTlsFailure(code)) {
    *why = "TLS with " + endpoint + " failed: " + error;
    return Sent::kTlsFailed;
  }
  // A member that refuses the request itself (the others would say the
  // same): gRPC's InvalidArgument (a wrong password, no user), its
  // FailedPrecondition (authentication not enabled), PermissionDenied and
  // Unauthenticated, or a refusal of the gateway's own in plain text (a
  // certificate it will not take). Anything else (no leader, a member
  // shutting down, a timeout inside the cluster) is a member that could
  // not answer.
  if (code != CURLE_OK || status < 400 || status >= 500) return Sent::kNoAnswer;
  rapidjson::Document doc;
  doc.Parse(answer->data(), answer->size());
  std::string text;
  long long grpcCode = 0;
  if (!doc.HasParseError() && doc.IsObject()) {
    text = TextOf(doc, "message");
    if (text.empty()) text = TextOf(doc, "error");
    grpcCode = NumberOf(doc, "code");
    // Another code in a 4xx answer, such as 5, counts as no answer, so Call goes on to the next
    // member.
    if (grpcCode != 3 && grpcCode != 7 && grpcCode != 9 && grpcCode != 16) return Sent::kNoAnswer;
  } else {
    if (status != 400 && status != 401 && status != 403) return Sent::kNoAnswer;
    // A plain-text refusal is told by its first line; without a line break the whole text is
    // taken.
    text = answer->substr(0, answer->find('\n'));
  }
  static const char kServerPrefix[] = "etcdserver: ";
  // Taken off for the reader and for Refuse, which compares the rest: "etcdserver: permission
  // denied" has to arrive there as "permission denied".
  if (text.compare(0, sizeof kServerPrefix - 1, kServerPrefix) == 0) {
    text.erase(0, sizeof kServerPrefix - 1);
  }
  if (text.empty()) text = "HTTP status " + std::to_string(status);
  *why = text;
  // 16: Unauthenticated (the token expired or is unknown); an old auth
  // revision: the roles changed since the token was given.
  if (grpcCode == 16 || text.find("auth token") != std::string::npos ||
      text.find("revision of auth store is old") != std::string::npos) {
    return Sent::kTokenRejected;
  }
  return Sent::kRefused;
}

namespace {

// For deadlines: this clock does not jump when the system time is set, and its values mean
// something only as differences.
long long MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

// Names the file that keeps the last good endpoint between processes, and starts with that member
// if it is still in the list. A missing file or an unknown name leaves the preference as it was.
// The token's file sits beside it and is used only when there is a user.
void EtcdClient::RememberIn(const std::string& path) {
  memory_ = path;
  if (!access_.user.empty()) tokenMemory_ = path + "-token";
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return;
  char line[1024] = "";
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  if (!read) return;
  // Cuts at the line break, or does nothing harmful when the line has none, as strcspn then gives
  // the terminator's place.
  line[std::strcspn(line, "\n")] = '\0';
  for (std::size_t i = 0; i < endpoints_.size(); ++i) {
    if (endpoints_[i] == line) {
      preferred_ = i;
      remembered_ = static_cast<long>(i);
    }
  }
}

// Records a refusal for the caller to show: who asked, what etcd said, and the key when the reason
// is exactly "permission denied". The whole text goes through Shown because parts of it come from
// the server and the configuration.
void EtcdClient::Refuse(const std::string& why, const std::string& key) {
  std::string who;
  if (!access_.user.empty()) {
    who = "user " + access_.user;
  } else if (!access_.cert.empty()) {
    who = "the certificate " + access_.cert;
  } else {
    who = "a client without a user";
  }
  std::string what = why;
  if (what == "permission denied" && !key.empty()) what += " on " + key;
  refused_ = true;
  refusal_ = Shown("etcd refused " + who + ": " + what);
}

// Gets a new token and drops the old one first, so after a failure token_ is empty and the next
// request tries again. The password is read from its file each time, so a changed one is taken up
// without a restart.
bool EtcdClient::Authenticate() {
  Wipe(&token_);
  std::string password;
  if (!ReadFirstLine(access_.passwordFile, &password)) {
    refused_ = true;
    refusal_ = Shown("the password file " + access_.passwordFile + " of etcd user " + access_.user +
                     " cannot be read or is empty");
    return false;
  }
  std::string body;
  {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    Field(w, "name", access_.user);
    Field(w, "password", password);
    w.EndObject();
    body.reserve(buffer.GetSize());
    body.assign(buffer.GetString(), buffer.GetSize());
    explicit_bzero(const_cast<char*>(buffer.GetString()), buffer.GetSize());
  }
  Wipe(&password);
  std::string answer;
  // Sent without a token, which also keeps Call from answering a rejection by calling Authenticate
  // again.
  const bool answered = Call("/v3/auth/authenticate", body, &answer, std::string(), false);
  Wipe(&body);
  if (!answered) return false;
  rapidjson::Document doc;
  doc.Parse(answer.data(), answer.size());
  if (!doc.HasParseError() && doc.IsObject()) token_ = TextOf(doc, "token");
  Wipe(&answer);
  if (token_.empty()) {
    Refuse("it gave no token", std::string());
    return false;
  }
  KeepToken();
  return true;
}

// Takes up the token another process left. On any doubt it leaves token_ as it is, and Post signs
// in when that is empty. The token may have expired meanwhile; Call finds that out and renews it.
void EtcdClient::RecallToken() {
  if (tokenMemory_.empty()) return;
  const int fd = open(tokenMemory_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return;
  // Only a file of this user's own that no one else may read: anyone who
  // could put one there could otherwise choose who this tool signs in as.
  struct stat st;
  char buffer[4096];
  ssize_t n = 0;
  // Checked on the open descriptor and not by path, so the file examined is the file read. The
  // mask 077 covers all rights of group and others.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
      (st.st_mode & 077) == 0) {
    while ((n = read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
  }
  close(fd);
  if (n > 0) {
    // "user\ntoken\n": a token kept for another user is not this one's.
    const std::string text(buffer, static_cast<std::size_t>(n));
    // Both line breaks must be there, so a text cut short is not used. With user "u1" and token
    // "abc" the breaks are at 2 and 6, and the token is the 3 bytes from 3 on.
    const std::size_t first = text.find('\n');
    const std::size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
    if (second != std::string::npos && text.compare(0, first, access_.user) == 0 &&
        first == access_.user.size()) {
      token_ = text.substr(first + 1, second - first - 1);
    }
    std::string wiped = text;
    Wipe(&wiped);
  }
  explicit_bzero(buffer, sizeof buffer);
}

// Keeps the token for later processes. A failure goes unreported, as this client goes on with the
// token it holds.
void EtcdClient::KeepToken() {
  if (tokenMemory_.empty() || token_.empty()) return;
  // Written beside and renamed, as the endpoint: a process reading it
  // meanwhile finds the old token or the new one, never half of one.
  const std::string temp = tokenMemory_ + "." + std::to_string(getpid());
  // O_EXCL and O_NOFOLLOW refuse a file or link already at that name, and mode 0600 is what
  // RecallToken demands when it reads the file back.
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  std::string text = access_.user + "\n" + token_ + "\n";
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  Wipe(&text);
  // close comes first in the test so that the descriptor is closed even after a failed write; the
  // rename happens only when both went well.
  if (close(fd) != 0 || !written || std::rename(temp.c_str(), tokenMemory_.c_str()) != 0) {
    unlink(temp.c_str());
  }
}

// The way in for every request but a watch. It clears what the last request left in the refusal
// state, then looks for a token in memory, in the file and at last by signing in. False with
// refused_ set means a told reason; without it, etcd could not be reached or used.
bool EtcdClient::Post(const char* path, const std::string& body, std::string* answer,
                      const std::string& key) {
  refused_ = false;
  refusal_.clear();
  wentOut_ = false;
  if (!Usable()) return false;
  if (!access_.user.empty() && token_.empty()) RecallToken();
  if (!access_.user.empty() && token_.empty() && !Authenticate()) return false;
  return Call(path, body, answer, key, true);
}

// Asks the members in turn, from the preferred one and around the list, until one answers or
// refuses. With 3 members and preferred_ 2 the order is 2, 0, 1. All attempts share one time
// budget, so a longer list does not make a call take longer.
bool EtcdClient::Call(const char* path, const std::string& body, std::string* answer,
                      const std::string& key, bool withToken) {
  const long long deadline = MonotonicMs() + kCallBudgetMs;
  std::string tlsProblem;
  bool renewed = false;
  for (std::size_t tried = 0; tried < endpoints_.size(); ++tried) {
    const std::size_t index = (preferred_ + tried) % endpoints_.size();
    const long long left = deadline - MonotonicMs();
    // Too little time is left for a useful attempt, so the call ends as unanswered.
    if (left < 50) break;
    answer->clear();
    std::string why;
    const Sent sent =
        PostTo(endpoints_[index], path, body, answer,
               static_cast<int>(left < timeoutMs_ ? left : timeoutMs_), nullptr, withToken, &why);
    if (sent == Sent::kTokenRejected && withToken && !renewed && !access_.user.empty()) {
      // The token expired: signed in again once, the same member asked again.
      renewed = true;
      if (!Authenticate()) return false;
      // Undoes the loop's increment so the renewal does not use up an attempt. At 0 the unsigned
      // value wraps around, and the increment brings it back to 0.
      --tried;
      continue;
    }
    if (sent == Sent::kTokenRejected || sent == Sent::kRefused) {
      // etcd's answer: it did nothing of the request.
      wentOut_ = false;
      Refuse(why, key);
      return false;
    }
    // Another member may still take this client's TLS; if none does, the
    // failure is told as what it is.
    if (sent == Sent::kTlsFailed) tlsProblem = why;
    if (sent == Sent::kAnswered) {
      preferred_ = index;
      // Writes the file only when the answering member differs from the one noted last, so a
      // steady member causes no writes. A failed write is not tried again until the member
      // changes.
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
  if (!tlsProblem.empty()) {
    refused_ = true;
    refusal_ = Shown(tlsProblem);
  }
  return false;
}

// Reads one key, or with prefix every key that starts with it. No match is a success with an empty
// list. revision gets the store's revision at the read, so a watch from the next one misses
// nothing. When an entry cannot be decoded the result is false and out may hold the entries before
// it.
bool EtcdClient::Range(const std::string& key, bool prefix, std::vector<EtcdKeyValue>* out,
                       long long* revision) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Field(w, "key", EncodeBase64(key));
  if (prefix) Field(w, "range_end", EncodeBase64(RangeEnd(key)));
  w.EndObject();
  std::string answer;
  if (!Post("/v3/kv/range", buffer.GetString(), &answer, key)) return false;
  rapidjson::Document doc;
  doc.Parse(answer.data(), answer.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  if (revision != nullptr) {
    auto header = doc.FindMember("header");
    *revision = header != doc.MemberEnd() ? NumberOf(header->value, "revision") : 0;
  }
  out->clear();
  auto kvs = doc.FindMember("kvs");
  // The gateway leaves kvs out when nothing matched.
  if (kvs == doc.MemberEnd() || !kvs->value.IsArray()) return true;
  for (const rapidjson::Value& kv : kvs->value.GetArray()) {
    EtcdKeyValue one;
    // An empty value is left out of the answer too; TextOf then gives an empty text, which decodes
    // to an empty value.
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

// Lists at most one key, sorted from the wanted end. No key under the prefix is a success with an
// empty key, so callers must test for that.
bool EtcdClient::EdgeKey(const std::string& prefix, bool last, std::string* key) {
  std::vector<std::string> keys;
  if (!KeysUnder(prefix, 1, last, &keys)) return false;
  *key = keys.empty() ? std::string() : keys[0];
  return true;
}

// True means that etcd took the request, also when there was no such key; the number of deleted
// keys is not looked at.
bool EtcdClient::Delete(const std::string& key) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Field(w, "key", EncodeBase64(key));
  w.EndObject();
  std::string answer;
  return Post("/v3/kv/deleterange", buffer.GetString(), &answer, key);
}

// With a lease the key disappears when the lease ends; 0 stands for none, and the field is then
// left out.
bool EtcdClient::Put(const std::string& key, const std::string& value, long long lease) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Field(w, "key", EncodeBase64(key));
  Field(w, "value", EncodeBase64(value));
  if (lease != 0) Field(w, "lease", std::to_string(lease));
  w.EndObject();
  std::string answer;
  return Post("/v3/kv/put", buffer.GetString(), &answer, key);
}

// A compare-and-swap on one key: puts are written only if key still has modRevision. A revision of
// 0 demands that the key does not exist.
bool EtcdClient::PutIfUnchanged(const std::string& key, long long modRevision,
                                const std::vector<std::pair<std::string, std::string>>& puts,
                                bool* succeeded) {
  Transaction transaction;
  transaction.unchanged.emplace_back(key, modRevision);
  transaction.puts = puts;
  return Commit(transaction, succeeded);
}

// Sends the comparisons and writes as one atomic transaction. The return value says whether etcd
// answered, succeeded whether the comparisons held; true with succeeded false means that nothing
// was written. Without comparisons the writes are made unconditionally.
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
  // All writes take effect in one revision. A key put twice makes etcd refuse the whole
  // transaction.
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
  // A refusal names the key the transaction hangs on.
  const std::string named = !transaction.unchanged.empty() ? transaction.unchanged[0].first
                            : !transaction.puts.empty()    ? transaction.puts[0].first
                            : !transaction.deletes.empty() ? transaction.deletes[0]
                                                           : std::string();
  if (!Post("/v3/kv/txn", buffer.GetString(), &answer, named)) return false;
  rapidjson::Document doc;
  doc.Parse(answer.data(), answer.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  // The gateway leaves the field out when it is false, so a missing one means that a comparison
  // failed.
  auto it = doc.FindMember("succeeded");
  *succeeded = it != doc.MemberEnd() && it->value.IsBool() && it->value.GetBool();
  return true;
}

bool EtcdClient::RangeKeys(const std::string& prefix, std::vector<std::string>* out) {
  return KeysUnder(prefix, 0, false, out);
}

// Lists keys without their values, which keeps the answer small. A limit of 0 means no limit. The
// list is replaced only after a readable answer; no match leaves it empty and is a success.
bool EtcdClient::KeysUnder(const std::string& prefix, int limit, bool descending,
                           std::vector<std::string>* out) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Field(w, "key", EncodeBase64(prefix));
  Field(w, "range_end", EncodeBase64(RangeEnd(prefix)));
  // The order decides which keys survive the limit: with 1 and DESCEND that is the last key.
  // Without a limit etcd's own order by key is used.
  if (limit > 0) {
    Field(w, "limit", std::to_string(limit));
    Field(w, "sort_order", descending ? "DESCEND" : "ASCEND");
    Field(w, "sort_target", "KEY");
  }
  w.Key("keys_only");
  w.Bool(true);
  w.EndObject();
  std::string answer;
  if (!Post("/v3/kv/range", buffer.GetString(), &answer, prefix)) return false;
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

// etcd picks the id, as none is sent. An id of 0 is not a lease, so it is reported as a failure.
bool EtcdClient::GrantLease(int ttlSeconds, long long* id) {
  const std::string body = "{\"TTL\":\"" + std::to_string(ttlSeconds) + "\"}";
  std::string answer;
  if (!Post("/v3/lease/grant", body, &answer, std::string())) return false;
  rapidjson::Document doc;
  doc.Parse(answer.data(), answer.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  *id = NumberOf(doc, "ID");
  return *id != 0;
}

// Renews the lease once. True with alive false means that the lease is gone and a new one is
// needed; false means that nothing is known about it.
bool EtcdClient::KeepLeaseAlive(long long id, bool* alive) {
  const std::string body = "{\"ID\":\"" + std::to_string(id) + "\"}";
  std::string answer;
  if (!Post("/v3/lease/keepalive", body, &answer, std::string())) return false;
  rapidjson::Document doc;
  doc.Parse(answer.data(), answer.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  // The gateway wraps messages of a streaming call in "result". For an expired lease TTL is 0 or
  // left out, and both read as 0.
  auto result = doc.FindMember("result");
  *alive = result != doc.MemberEnd() && NumberOf(result->value, "TTL") > 0;
  return true;
}

// Waits up to waitMs for a change from startRevision on, for one key or up to rangeEnd. kEvent
// says only that the caller should read again, not what changed; kQuiet means that the watch stood
// and nothing came; kFailed means that there was no watch.
EtcdClient::WatchEnd EtcdClient::Watch(const std::string& key, long long startRevision, int waitMs,
                                       const std::string& rangeEnd) {
  refused_ = false;
  refusal_.clear();
  if (!Usable()) return WatchEnd::kFailed;
  if (!access_.user.empty() && token_.empty() && !Authenticate()) return WatchEnd::kFailed;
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
  std::string why;
  // Asks the preferred member alone, without Call's round of the others. The result is judged by
  // what Collect left in state, so the return value is not used.
  PostTo(endpoints_[preferred_], "/v3/watch", buffer.GetString(), &unused, waitMs, &state, true,
         &why);
  // This test and the next must come before the one for happened, since Collect sets that flag for
  // cancelled watches as well.
  if (state.tokenRejected) {
    // The next read signs in again, and reads the key as a watch would.
    Wipe(&token_);
    return WatchEnd::kEvent;
  }
  if (state.denied) {
    Refuse("permission denied", key);
    return WatchEnd::kFailed;
  }
  if (state.happened) return WatchEnd::kEvent;
  if (state.created) return WatchEnd::kQuiet;
  // This member did not take the watch: the next call tries another.
  preferred_ = (preferred_ + 1) % endpoints_.size();
  return WatchEnd::kFailed;
}

}  // namespace corvane
