/*
 * Makes and checks the Ed25519 signatures of the farm's version records, through libsodium, and
 * makes and loads the key files they need. Loading fills the secret key and the list of trusted
 * public keys; signing and checking read them, so the keys have to be loaded first. Both build the
 * signed bytes with the same function, from the farm's name and the record's fields, and a short
 * id in the record tells which trusted key to check with. Functions that can fail put a message
 * for the user into `*problem`, while a refused record gets its reason as the returned text.
 */
#include "farm/farm_signing.h"

#include <fcntl.h>
#include <sodium/core.h>
#include <sodium/crypto_sign_ed25519.h>
#include <sodium/utils.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "farm/digest.h"
#include "farm/farm_store.h"

namespace corvane {

namespace {

// The writer and the reader of key files share these two texts, up to and including the last
// space, after which the base64 starts at once. As they differ, a public key file given where a
// secret one is wanted is refused, and the other way round.
constexpr char kSecretPrefix[] = "corvane-farm-secret-key ed25519 ";
constexpr char kPublicPrefix[] = "corvane-farm-public-key ed25519 ";
// A key file is one short line; anything longer is not one.
constexpr std::size_t kMostKeyFile = 1024;

// A file's name as a message shows it: printable ASCII, cut short.
std::string Shown(const std::string& path) {
  std::string shown;
  for (std::size_t i = 0; i < path.size() && i < 200; ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    shown += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  return shown;
}

// libsodium picks its fastest implementations once; it may be called again.
bool SodiumReady() { return sodium_init() >= 0; }

std::string Base64Of(const std::string& bytes) {
  // The length libsodium gives counts the closing NUL: 32 bytes need 45, which is 44 characters
  // and the NUL. The resize below cuts the text back to the 44.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(&text[0], text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return text;
}

// Exactly `size` bytes from the base64 text `text`; false for anything else.
bool FromBase64(const std::string& text, std::size_t size, std::string* bytes) {
  // A little more room than `size`, so that a text slightly too long decodes and is then told by
  // its count: with a size of 32, one of 33 bytes gives `made` 33 and is refused.
  std::string out(size + 3, '\0');
  std::size_t made = 0;
  const char* end = nullptr;
  // Given a place for `end`, libsodium stops at the first character that is not base64 and still
  // reports success, so `end` has to be compared with the end of the text. No characters are set
  // to be skipped: a blank inside the key makes it invalid.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(&out[0]), out.size(), text.data(),
                        text.size(), nullptr, &made, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || made != size) {
    sodium_memzero(&out[0], out.size());
    return false;
  }
  bytes->assign(out.data(), size);
  sodium_memzero(&out[0], out.size());
  return true;
}

// The key of `size` bytes the file at `path` holds after `prefix`.
bool ReadKeyFile(const std::string& path, const char* prefix, std::size_t size, std::string* key,
                 std::string* problem) {
  // Non-blocking: a FIFO in the key's place reads as no key, never hangs.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *problem = Shown(path) + " cannot be read: " + std::strerror(errno);
    return false;
  }
  // One byte over the limit, so that the size check below can tell a text that is too long without
  // the file being read to its end.
  std::string text(kMostKeyFile + 1, '\0');
  std::size_t have = 0;
  ssize_t n = 0;
  while (have < text.size() && (n = read(fd, &text[have], text.size() - have)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    have += static_cast<std::size_t>(n);
  }
  // `n` is negative here only when a read failed for good; at the end of the file it is 0, and
  // with a full buffer it is positive. The error is taken before close, which may set errno
  // itself.
  const int readError = n < 0 ? errno : 0;
  close(fd);
  if (readError != 0) {
    *problem = Shown(path) + " cannot be read: " + std::strerror(readError);
    return false;
  }
  text.resize(have);
  // The line end that MakeKeyPair writes has to go, since FromBase64 takes nothing after the
  // base64.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  const std::size_t prefixSize = std::strlen(prefix);
  // The order matters: a text shorter than the prefix fails the comparison, so substr is never
  // asked to start past the end, which would throw.
  const bool ok = text.size() <= kMostKeyFile && text.compare(0, prefixSize, prefix) == 0 &&
                  FromBase64(text.substr(prefixSize), size, key);
  sodium_memzero(&text[0], text.size());
  if (!ok) {
    *problem = Shown(path) + " is not a farm " +
               (size == FarmKeys::kSecretSize ? "secret" : "public") + " key: one line \"" +
               std::string(prefix) + "<base64 of " + std::to_string(size) +
               " bytes>\" (made by corvanectl farm new-key)";
  }
  return ok;
}

// Writes `text` to a new file `path` of `mode`; false when it is there.
bool WriteNewFile(const std::string& path, const std::string& text, mode_t mode,
                  std::string* problem) {
  // O_EXCL makes the check and the creation one step, and refuses a symbolic link at `path` too,
  // even one that leads nowhere.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    *problem = errno == EEXIST ? Shown(path) +
                                     " exists already: a key is never written over; move it "
                                     "away first, or name another directory"
                               : Shown(path) + " cannot be made: " + std::strerror(errno);
    return false;
  }
  // The mode asked for, whatever the umask.
  bool ok = fchmod(fd, mode) == 0;
  std::size_t done = 0;
  // A short write goes on from where it stopped, and an interrupted one is made again.
  while (ok && done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  if (!ok) *problem = Shown(path) + " cannot be written: " + std::strerror(errno);
  if (close(fd) != 0 && ok) {
    *problem = Shown(path) + " cannot be written: " + std::strerror(errno);
    ok = false;
  }
  // Half a key file must not stay: it would hold no usable key, and O_EXCL would refuse the next
  // try at the same path.
  if (!ok) unlink(path.c_str());
  return ok;
}

}  // namespace

// The bytes that are signed. Each field is written as its name, its size in bytes and its text:
// the author "ann" gives "author 3:ann". Because of the size, a line break or a colon inside a
// summary cannot pass for the start of another field. The names, their order and the first line
// are part of what is signed: a change to any of them makes the signatures already stored fail.
// The record's signature and key id are not included.
std::string SignedText(const std::string& farm, const FarmVersion& record) {
  std::string chunks;
  for (const std::string& chunk : record.chunks) {
    if (!chunks.empty()) chunks += ',';
    chunks += chunk;
  }
  const std::pair<const char*, std::string> fields[] = {
      {"farm", farm},
      {"version", std::to_string(record.version)},
      {"digest", record.digest},
      {"size", std::to_string(record.size)},
      {"chunks", chunks},
      {"time", std::to_string(record.time)},
      {"author", record.author},
      {"address", record.address},
      {"action", record.action},
      {"summary", record.summary},
  };
  std::string text = "corvane-farm-version-1\n";
  for (const auto& field : fields) {
    text += field.first;
    text += ' ';
    text += std::to_string(field.second.size());
    text += ':';
    text += field.second;
    text += '\n';
  }
  return text;
}

FarmKeys::~FarmKeys() {
  if (!secret_.empty()) sodium_memzero(&secret_[0], secret_.size());
}

// The first 8 bytes of the public key's SHA-256, as 16 hex digits. `key` must point at kPublicSize
// bytes.
std::string FarmKeys::IdOf(const unsigned char* key) {
  unsigned char digest[Sha256::kDigestSize];
  Sha256 sha;
  sha.Update(key, kPublicSize);
  sha.Finish(digest);
  char hex[2 * 8 + 1];
  HexOfBytes(digest, 8, hex);
  return hex;
}

// `key` must hold a whole public key, as IdOf reads kPublicSize bytes of it. A key trusted
// already, such as the signing key's own public half named in the list as well, is kept once.
bool FarmKeys::Trust(const std::string& key) {
  const std::string id = IdOf(reinterpret_cast<const unsigned char*>(key.data()));
  for (const Trusted& known : trusted_) {
    if (known.key == key) return true;
  }
  trusted_.push_back(Trusted{key, id});
  return true;
}

bool FarmKeys::LoadSigningKey(const std::string& path, std::string* problem) {
  std::string secret;
  if (!ReadKeyFile(path, kSecretPrefix, kSecretSize, &secret, problem)) return false;
  // The secret key holds its seed and its public half: a key whose halves
  // do not belong together would sign what nobody can verify.
  unsigned char seed[crypto_sign_ed25519_SEEDBYTES];
  unsigned char publicKey[kPublicSize];
  unsigned char again[kSecretSize];
  // The seed is taken out and the pair made from it again; the result must equal the whole file's
  // key, which also checks the public half stored in it.
  crypto_sign_ed25519_sk_to_seed(seed, reinterpret_cast<const unsigned char*>(secret.data()));
  const bool whole = SodiumReady() &&
                     crypto_sign_ed25519_seed_keypair(publicKey, again, seed) == 0 &&
                     sodium_memcmp(again, secret.data(), kSecretSize) == 0;
  sodium_memzero(seed, sizeof seed);
  sodium_memzero(again, sizeof again);
  if (!whole) {
    sodium_memzero(&secret[0], secret.size());
    *problem = Shown(path) + " is not a farm secret key: its two halves do not belong together";
    return false;
  }
  // Reached only once the new key has passed, so a bad file leaves the earlier key in use.
  if (!secret_.empty()) sodium_memzero(&secret_[0], secret_.size());
  secret_ = std::move(secret);
  signingId_ = IdOf(publicKey);
  // What this host signs, it must also accept when it reads the record back.
  Trust(std::string(reinterpret_cast<const char*>(publicKey), kPublicSize));
  return true;
}

// Takes a comma-separated list of paths: "a.pub, ,b.pub" loads two files, the blank piece being
// passed over. The first file that does not read ends the loading, and the keys before it stay
// trusted.
bool FarmKeys::LoadTrustedKeys(const std::string& list, std::string* problem) {
  if (!SodiumReady()) {
    *problem = "no key can be checked: libsodium cannot start";
    return false;
  }
  std::size_t at = 0;
  std::size_t count = 0;
  // The last piece sets `at` one past the size, which ends the loop. An empty list still gives one
  // empty piece, and so a count of 0.
  while (at <= list.size()) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string path = list.substr(at, end - at);
    at = end + 1;
    while (!path.empty() && path.back() == ' ') path.pop_back();
    while (!path.empty() && path.front() == ' ') path.erase(0, 1);
    if (path.empty()) continue;
    std::string key;
    if (!ReadKeyFile(path, kPublicPrefix, kPublicSize, &key, problem)) return false;
    Trust(key);
    ++count;
  }
  if (count == 0) {
    *problem = "names no public key file";
    return false;
  }
  return true;
}

// Has to come after every other field is set: a signed field changed later makes Refusal turn the
// record down. Without a secret key the record is left as it is.
void FarmKeys::Sign(const std::string& farm, FarmVersion* record) const {
  if (secret_.empty()) return;
  const std::string text = SignedText(farm, *record);
  unsigned char signature[kSignatureSize];
  crypto_sign_ed25519_detached(signature, nullptr,
                               reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                               reinterpret_cast<const unsigned char*>(secret_.data()));
  record->signature =
      Base64Of(std::string(reinterpret_cast<const char*>(signature), kSignatureSize));
  record->key = signingId_;
}

// Empty when the signature verifies, otherwise the reason it does not.
std::string FarmKeys::Refusal(const std::string& farm, const FarmVersion& record) const {
  const std::string version = "signature: version " + std::to_string(record.version);
  if (record.signature.empty()) return version + " is not signed";
  const Trusted* by = nullptr;
  // The id only picks the key to check with and proves nothing: a record that names a trusted key
  // it was not signed with fails the verification below.
  for (const Trusted& key : trusted_) {
    if (key.id == record.key) by = &key;
  }
  if (by == nullptr) {
    // The id is the record's: shown only in the form an id has.
    const bool shown = !record.key.empty() && record.key.size() <= 16 &&
                       record.key.find_first_not_of("0123456789abcdef") == std::string::npos;
    return version + " is not signed by a trusted key" +
           (shown ? " (it names key " + record.key + ")" : std::string());
  }
  std::string signature;
  if (!FromBase64(record.signature, kSignatureSize, &signature)) {
    return version + " carries a signature that is not one";
  }
  // The farm's name comes from the caller and not from the record, so a record copied from a farm
  // of another name does not verify here.
  const std::string text = SignedText(farm, record);
  if (crypto_sign_ed25519_verify_detached(
          reinterpret_cast<const unsigned char*>(signature.data()),
          reinterpret_cast<const unsigned char*>(text.data()), text.size(),
          reinterpret_cast<const unsigned char*>(by->key.data())) != 0) {
    return version + " does not verify with trusted key " + by->id +
           ": it was altered, or signed for another farm or version";
  }
  return std::string();
}

bool FarmKeys::MakeKeyPair(const std::string& directory, std::string* id, std::string* problem) {
  const std::string dir = directory.empty() ? std::string(".") : directory;
  const std::string secretPath = dir + "/farm.key";
  const std::string publicPath = dir + "/farm.pub";
  struct stat info;
  // Looked at before anything is made. lstat also sees a link that leads nowhere. A secret key
  // file already there is caught by WriteNewFile instead.
  if (lstat(publicPath.c_str(), &info) == 0) {
    *problem = Shown(publicPath) +
               " exists already: a key is never written over; move it away first, "
               "or name another directory";
    return false;
  }
  if (!SodiumReady()) {
    *problem = "no key can be made: libsodium cannot start";
    return false;
  }
  unsigned char publicKey[kPublicSize];
  unsigned char secret[kSecretSize];
  crypto_sign_ed25519_keypair(publicKey, secret);
  std::string secretText =
      kSecretPrefix + Base64Of(std::string(reinterpret_cast<const char*>(secret), kSecretSize)) +
      "\n";
  sodium_memzero(secret, sizeof secret);
  const std::string publicText =
      kPublicPrefix + Base64Of(std::string(reinterpret_cast<const char*>(publicKey), kPublicSize)) +
      "\n";
  bool ok = WriteNewFile(secretPath, secretText, 0600, problem);
  sodium_memzero(&secretText[0], secretText.size());
  // Either both files are made or neither: a secret key left alone would also block the next try.
  if (ok && !WriteNewFile(publicPath, publicText, 0644, problem)) {
    unlink(secretPath.c_str());
    ok = false;
  }
  if (ok) *id = IdOf(publicKey);
  return ok;
}

}  // namespace corvane
