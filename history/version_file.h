// The file of one version, and of the intent a save writes before it: a
// header of text lines (a magic line, the number, time, user, address,
// action and summary escaped onto one line each, the identity of the
// configuration file, the content's size, in a version the SHA-256 digest
// of what follows the header, then an empty line), and after it, in a
// version, the configuration's bytes compressed with zstd. A version is
// read only when its digest holds: a bit flipped on the disk would
// otherwise decompress into a configuration nobody saved. Versions written
// before the digest have none and are read as they are.
#ifndef CORVANE_HISTORY_VERSION_FILE_H_
#define CORVANE_HISTORY_VERSION_FILE_H_

#include <sys/stat.h>

#include <cstddef>
#include <functional>

#include "history/version_store.h"

namespace corvane {

// The identity of a file as a save leaves it: a save makes a new file, so
// device, inode, size and modification time tell whether it was replaced.
inline constexpr std::size_t kFingerprintCapacity = 128;
void FingerprintOf(const struct stat& info, char* out, std::size_t capacity);
// The identity of the file at `path`, or "none" when there is none.
void FingerprintOfPath(const char* path, char* out, std::size_t capacity);

// A header as read: the version's metadata, the identity of the file it
// was taken from ("file" in a version, "before" in the intent), the size
// of the content and the length of the header itself, empty line included.
inline constexpr std::size_t kDigestHexLength = 64;
struct VersionHeader {
  VersionInfo info;
  char fingerprint[kFingerprintCapacity] = {};
  // The digest in hex; empty when the header names none.
  char digest[kDigestHexLength + 1] = {};
  unsigned long long size = 0;
  std::size_t length = 0;
};

// No header is longer: every field at capacity, each byte escaped.
inline constexpr std::size_t kVersionHeaderLimit =
    3 * (3 * VersionInfo::kFieldCapacity + VersionInfo::kSummaryCapacity) + 512;

// Writes the header of `info` whose identity line is `fileLine` ("file" or
// "before") into `out`; answers its length. With `digest` (kDigestHexLength
// characters) its line is the header's last: the digest then ends
// kDigestOffsetFromEnd bytes before the header does, and can be written
// there once the content is.
std::size_t FormatVersionHeader(const VersionInfo& info, const char* fileLine,
                                const char* fingerprint, unsigned long long size,
                                const char* digest, char* out, std::size_t capacity);
inline constexpr std::size_t kDigestOffsetFromEnd = kDigestHexLength + 2;
// Reads a header from the first `available` bytes of `text`; false when
// they hold no complete header of a version file.
bool ParseVersionHeader(const char* text, std::size_t available, VersionHeader* header);
// Reads the header at the start of the file `path`.
bool ReadVersionHeader(const char* path, VersionHeader* header);
// Reads the header at the start of the file `path`, and when it names a
// digest, checks the content against it: false when either fails.
bool ReadIntactVersionHeader(const char* path, VersionHeader* header);

// Compresses `size` bytes read from `source` and writes them to `target`,
// and the SHA-256 digest of what it wrote into `digestHex` (in hex, zero-
// terminated); false when either fails or `source` does not hold exactly
// `size` bytes.
bool CompressVersionContent(int source, unsigned long long size, int target,
                            char digestHex[kDigestHexLength + 1]);

// Takes the next piece of a version's content; false stops the stream.
using VersionPieceSink = std::function<bool(const unsigned char* piece, std::size_t length)>;
// No piece of a stream is longer.
std::size_t VersionPieceLimit();
// Streams the content of the version file `fd` (positioned at its start)
// to `take`, piece by piece; false when the file is damaged, its content is
// not of the size its header names or fails its digest (known only at the
// end: what `take` was given is then to be dropped), or `take` answers
// false.
bool StreamVersionContent(int fd, const VersionPieceSink& take);

}  // namespace corvane

#endif  // CORVANE_HISTORY_VERSION_FILE_H_
