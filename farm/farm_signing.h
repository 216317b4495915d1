// The farm's signed versions. The tool signs every version record it
// publishes with an Ed25519 key (libsodium), over one canonical text of the
// record (SignedText) that names the farm, so that a record copied from
// another farm, or into another version's place, does not verify. An
// agent with trusted keys, and a tool with a signing key, take no version
// that does not verify with one of them.
//
// Key files are one line of text: "corvane-farm-secret-key ed25519
// <base64>" (the 64 bytes of the secret key, mode 0600) and
// "corvane-farm-public-key ed25519 <base64>" (its 32 public bytes). A key
// is named in a record by its id: the first 8 bytes of the SHA-256 of its
// public bytes, in hexadecimal.
#ifndef CORVANE_FARM_FARM_SIGNING_H_
#define CORVANE_FARM_FARM_SIGNING_H_

#include <string>
#include <vector>

namespace corvane {

struct FarmVersion;

// The bytes a version's signature is taken over: the domain's first line,
// then each signed field as "name length:value" and a line end. A field
// added to the signature is one row of SignedText's table.
std::string SignedText(const std::string& farm, const FarmVersion& record);

class FarmKeys {
 public:
  static constexpr std::size_t kPublicSize = 32;
  static constexpr std::size_t kSecretSize = 64;
  static constexpr std::size_t kSignatureSize = 64;

  FarmKeys() = default;
  FarmKeys(const FarmKeys& other) = default;
  FarmKeys& operator=(const FarmKeys& other) = default;
  ~FarmKeys();

  // Reads the secret key file at `path`; false with `*problem` (naming the
  // file, not the setting) when it cannot be read or is not a key. Its
  // public half is trusted too: the tool verifies what it signed itself.
  bool LoadSigningKey(const std::string& path, std::string* problem);
  // Reads each public key file that `list` names (comma-separated); false
  // with `*problem` naming the first file that is not a public key, or
  // when the list names none.
  bool LoadTrustedKeys(const std::string& list, std::string* problem);

  bool CanSign() const { return !secret_.empty(); }
  // Whether versions are checked: some key is trusted.
  bool Checks() const { return !trusted_.empty(); }

  // Fills the record's signature and key id (it must be complete).
  void Sign(const std::string& farm, FarmVersion* record) const;
  // Empty when the record verifies with a trusted key; otherwise why not,
  // beginning "signature: ".
  std::string Refusal(const std::string& farm, const FarmVersion& record) const;

  // A new key pair in `directory`: farm.key (0600, never over an existing
  // file) and farm.pub (0644). False with `*problem` when either is there
  // already or cannot be written; nothing is left behind then. `*id`: the
  // new key's id.
  static bool MakeKeyPair(const std::string& directory, std::string* id, std::string* problem);
  // The id of the public key `key` (kPublicSize bytes).
  static std::string IdOf(const unsigned char* key);

 private:
  struct Trusted {
    std::string key;  // kPublicSize bytes
    std::string id;
  };
  bool Trust(const std::string& key);

  std::string secret_;
  std::string signingId_;
  std::vector<Trusted> trusted_;
};

}  // namespace corvane

#endif  // CORVANE_FARM_FARM_SIGNING_H_
