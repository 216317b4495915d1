#include "edit/host_names.h"

#include <dlfcn.h>
#include <idn2.h>

#include <cstdlib>
#include <cstring>

#include "base/text_functions.h"

namespace corvane {

namespace {

// The IDNA library, loaded the first time a name needs it. Linking it would
// load it, and the library it needs in turn, at every start of the program,
// which costs a request more than the rest of a small page.
struct Idna {
  decltype(&idn2_to_ascii_8z) toAscii = nullptr;
  decltype(&idn2_to_unicode_8z8z) toUnicode = nullptr;
  decltype(&idn2_strerror) describe = nullptr;
  decltype(&idn2_free) release = nullptr;

  bool IsLoaded() const { return toAscii && toUnicode && describe && release; }
};

const Idna& LoadedIdna() {
  static const Idna idna = [] {
    Idna loaded;
    void* library = dlopen("libidn2.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return loaded;
    loaded.toAscii =
        reinterpret_cast<decltype(&idn2_to_ascii_8z)>(dlsym(library, "idn2_to_ascii_8z"));
    loaded.toUnicode =
        reinterpret_cast<decltype(&idn2_to_unicode_8z8z)>(dlsym(library, "idn2_to_unicode_8z8z"));
    loaded.describe = reinterpret_cast<decltype(&idn2_strerror)>(dlsym(library, "idn2_strerror"));
    loaded.release = reinterpret_cast<decltype(&idn2_free)>(dlsym(library, "idn2_free"));
    return loaded;
  }();
  return idna;
}

constexpr char kNoIdnaLibrary[] = "the IDNA library libidn2 is not installed";

// The host ends at the path, or at the port of a key ("host|port/path").
std::size_t HostLength(const char* url) { return std::strcspn(url, "/|"); }

bool IsAscii(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

// True when the `length` characters at `host` hold a label that starts with
// the ASCII-form prefix "xn--" (letter case aside).
bool HasAsciiFormLabel(const char* host, std::size_t length) {
  for (std::size_t i = 0; i + 4 <= length; ++i) {
    const bool labelStart = i == 0 || host[i - 1] == '.';
    if (labelStart && FoldAscii(host[i]) == 'x' && FoldAscii(host[i + 1]) == 'n' &&
        host[i + 2] == '-' && host[i + 3] == '-') {
      return true;
    }
  }
  return false;
}

// A new heap text of `host` (allocated by the library, released here)
// followed by the part of `url` after its host.
char* JoinHost(const Idna& idna, char* host, const char* url) {
  const char* rest = url + HostLength(url);
  const std::size_t hostLength = std::strlen(host);
  const std::size_t restLength = std::strlen(rest);
  char* joined = AllocateText(hostLength + restLength + 1);
  if (joined != nullptr) {
    std::memcpy(joined, host, hostLength);
    std::memcpy(joined + hostLength, rest, restLength + 1);
  }
  idna.release(host);
  return joined;
}

}  // namespace

char* HostOfUrl(const char* url) {
  if (url == nullptr) return nullptr;
  const std::size_t length = HostLength(url);
  char* host = AllocateText(length + 1);
  if (host == nullptr) return nullptr;
  std::memcpy(host, url, length);
  host[length] = '\0';
  return host;
}

char* AsciiHostUrl(const char* url, const char** problem) {
  if (problem != nullptr) *problem = nullptr;
  if (url == nullptr) return nullptr;
  if (IsAscii(url, HostLength(url))) return DuplicateText(url);
  const Idna& idna = LoadedIdna();
  if (!idna.IsLoaded()) {
    if (problem != nullptr) *problem = kNoIdnaLibrary;
    return nullptr;
  }
  char* host = HostOfUrl(url);
  if (host == nullptr) return nullptr;
  char* ascii = nullptr;
  const int rc = idna.toAscii(host, &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  ReleaseText(host);
  if (rc != IDN2_OK) {
    if (problem != nullptr) *problem = idna.describe(rc);
    return nullptr;
  }
  return JoinHost(idna, ascii, url);
}

char* UnicodeHostUrl(const char* url) {
  if (url == nullptr || !HasAsciiFormLabel(url, HostLength(url))) return nullptr;
  const Idna& idna = LoadedIdna();
  if (!idna.IsLoaded()) return nullptr;
  char* host = HostOfUrl(url);
  if (host == nullptr) return nullptr;
  char* unicode = nullptr;
  const int rc = idna.toUnicode(host, &unicode, 0);
  const bool same = rc == IDN2_OK && CompareNoCase(unicode, host) == 0;
  ReleaseText(host);
  if (rc != IDN2_OK || same) {
    if (unicode != nullptr) idna.release(unicode);
    return nullptr;
  }
  return JoinHost(idna, unicode, url);
}

}  // namespace corvane
