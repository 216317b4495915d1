/*
 * Writes and reads version files: a plain text header followed by a zstd stream.
 * FormatVersionHeader builds the text that ParseVersionHeader takes apart, and
 * CompressVersionContent produces the stream that StreamVersionContent unpacks for a callback. The
 * digest covers the compressed bytes, so ReadIntactVersionHeader can check a file without
 * unpacking it. Content passes through in pieces of bounded size in both directions, which means
 * that a reader hands out data before it knows whether the digest holds; the final result decides
 * whether that data counts.
 */
#include "history/version_file.h"

#include <fcntl.h>
#include <sodium/crypto_hash_sha256.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/replace_with_bytes.h"
#include "base/escapes.h"
#include "base/text_functions.h"

namespace corvane {

namespace {

// ParseVersionHeader wants this line to match exactly, so changing it makes the files already
// written unreadable.
constexpr char kMagicLine[] = "corvane-version 1";
// Cannot be mistaken for the identity of an existing file, since those begin with a digit.
constexpr char kFingerprintNone[] = "none";
// Fast and still a few times smaller: the save is what the user waits for.
constexpr int kCompressionLevel = 1;
// Files are compressed and read a piece of this size at a time.
constexpr std::size_t kChunkSize = 1 << 20;

// Knows upper-case letters alone, so "%0a" is no escape for Unescape and stays as it stands.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns %XX back into one byte: "a%0Ab" becomes "a", a line break and "b". A "%" without two such
// digits after it is copied as it is. The result is cut at `capacity` - 1 bytes and terminated, so
// `capacity` must be at least 1.
void Unescape(const char* text, std::size_t length, char* out, std::size_t capacity) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < length && used + 1 < capacity; ++i) {
    // For "%0A" the length is 3 and `i` is 0, so `i + 2` is the last index that may be read.
    if (text[i] == '%' && i + 2 < length && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      out[used++] = static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out[used++] = text[i];
    }
  }
  out[used] = '\0';
}

// Leaves the line out altogether when the name, its space and the line's end do not fit. `*used`
// stays at the terminator, where the next call goes on.
void AppendLine(char* out, std::size_t capacity, std::size_t* used, const char* name,
                const char* value) {
  if (*used + TextLength(name) + 2 >= capacity) return;
  *used += static_cast<std::size_t>(std::snprintf(out + *used, capacity - *used, "%s ", name));
  // A metadata text on one line: line breaks, other control bytes and "%"
  // become %XX.
  AppendPercentEncoded(out, capacity, used, value, TextLength(value), PercentKind::kLine);
  if (*used + 1 < capacity) {
    out[(*used)++] = '\n';
    out[*used] = '\0';
  }
}

// A line of a header: the word that begins it, and the field its value is
// unescaped into.
struct HeaderField {
  const char* word;
  char* out;
  std::size_t capacity;
};

// The field whose word and a space begin `line` (without its line break),
// its value stored; null when no field's does.
const HeaderField* StoreHeaderLine(const char* line, std::size_t length, const HeaderField* fields,
                                   std::size_t count) {
  // The space is part of the test, so a word that merely begins a longer one does not match. A
  // line with an empty value, such as "user ", still matches and stores an empty text.
  for (const HeaderField* field = fields; field < fields + count; ++field) {
    const std::size_t wordLength = TextLength(field->word);
    if (length > wordLength && std::strncmp(line, field->word, wordLength) == 0 &&
        line[wordLength] == ' ') {
      Unescape(line + wordLength + 1, length - wordLength - 1, field->out, field->capacity);
      return field;
    }
  }
  return nullptr;
}

// Writes two lower-case digits a byte and a terminator, so `out` needs 2 * `length` + 1 bytes. The
// byte 0xA7 gives "a7": the shift leaves 10 and the mask 7.
void HexOf(const unsigned char* bytes, std::size_t length, char* out) {
  constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < length; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  out[2 * length] = '\0';
}

// The digest of a version's content, taken piece by piece.
class ContentDigest {
 public:
  ContentDigest() { crypto_hash_sha256_init(&state_); }
  void Take(const void* piece, std::size_t length) {
    crypto_hash_sha256_update(&state_, static_cast<const unsigned char*>(piece), length);
  }
  // Ends the hash, so it can be called once for an object and nothing can be taken after it. Holds
  // makes this call itself when `expected` is not empty.
  void Hex(char out[kDigestHexLength + 1]) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state_, digest);
    HexOf(digest, sizeof digest, out);
  }
  // True when `expected` is empty (a version from before digests) or equal.
  bool Holds(const char* expected) {
    if (expected[0] == '\0') return true;
    char hex[kDigestHexLength + 1];
    Hex(hex);
    return std::strcmp(hex, expected) == 0;
  }

 private:
  crypto_hash_sha256_state state_;
};

}  // namespace

// Identities are compared as text with those stored in version files and intents. If the format
// changed, stored ones would stop matching: an intent would look like a save that went through,
// and NewestHoldsFile would have to compare contents.
void FingerprintOf(const struct stat& info, char* out, std::size_t capacity) {
  std::snprintf(
      out, capacity, "%llu %llu %lld %lld %ld", static_cast<unsigned long long>(info.st_dev),
      static_cast<unsigned long long>(info.st_ino), static_cast<long long>(info.st_size),
      static_cast<long long>(info.st_mtim.tv_sec), static_cast<long>(info.st_mtim.tv_nsec));
}

// Any failure of stat gives "none", not just a missing file.
void FingerprintOfPath(const char* path, char* out, std::size_t capacity) {
  struct stat info;
  if (stat(path, &info) == 0) {
    FingerprintOf(info, out, capacity);
  } else {
    std::snprintf(out, capacity, "%s", kFingerprintNone);
  }
}

// snprintf answers the length it would have needed, not what it wrote, hence the tests of `used`
// against `capacity` and the cut to `capacity` - 1 at the end.
std::size_t FormatVersionHeader(const VersionInfo& info, const char* fileLine,
                                const char* fingerprint, unsigned long long size,
                                const char* digest, char* out, std::size_t capacity) {
  std::size_t used = static_cast<std::size_t>(std::snprintf(
      out, capacity, "%s\nnumber %lld\ntime %lld\n", kMagicLine, info.number, info.time));
  AppendLine(out, capacity, &used, "user", info.user);
  AppendLine(out, capacity, &used, "address", info.address);
  AppendLine(out, capacity, &used, "action", info.action);
  AppendLine(out, capacity, &used, "summary", info.summary);
  used += static_cast<std::size_t>(std::snprintf(out + used, capacity - used, "%s %s\nsize %llu\n",
                                                 fileLine, fingerprint, size));
  // Nothing but the empty line may follow this one. The 64 digits, their line break and that of
  // the empty line put the digest's start 66 bytes before the header's end, which is
  // kDigestOffsetFromEnd.
  if (digest != nullptr && used < capacity) {
    used += static_cast<std::size_t>(std::snprintf(out + used, capacity - used, "sha256 %.*s\n",
                                                   static_cast<int>(kDigestHexLength), digest));
  }
  if (used < capacity) {
    used += static_cast<std::size_t>(std::snprintf(out + used, capacity - used, "\n"));
  }
  return used < capacity ? used : capacity - 1;
}

// The magic line and the number are required. Lines with an unknown word are skipped, and a
// missing text line leaves its field as it was, so `header` should be a fresh one.
bool ParseVersionHeader(const char* text, std::size_t available, VersionHeader* header) {
  const char* end = nullptr;
  // The first two line breaks in a row end the header; values cannot hold such a pair, since their
  // line breaks are escaped. If the pair begins at index 1, `end` points to index 2 and the length
  // is 3.
  for (std::size_t i = 0; i + 1 < available; ++i) {
    if (text[i] == '\n' && text[i + 1] == '\n') {
      end = text + i + 1;
      break;
    }
  }
  if (end == nullptr) return false;
  header->length = static_cast<std::size_t>(end - text) + 1;
  char number[32] = {};
  char time[32] = {};
  char size[32] = {};
  VersionInfo& info = header->info;
  // The number must stay the first entry, because the loop below recognises it by its address.
  // "file" and "before" share a field, as a header has one or the other.
  const HeaderField fields[] = {
      {"number", number, sizeof number},
      {"time", time, sizeof time},
      {"size", size, sizeof size},
      {"user", info.user, sizeof info.user},
      {"address", info.address, sizeof info.address},
      {"action", info.action, sizeof info.action},
      {"summary", info.summary, sizeof info.summary},
      {"file", header->fingerprint, sizeof header->fingerprint},    // of a version
      {"before", header->fingerprint, sizeof header->fingerprint},  // of the intent
      {"sha256", header->digest, sizeof header->digest},
  };
  bool magic = false;
  bool numbered = false;
  for (const char* line = text; line < end;) {
    // Finds a line break in every round, because `end` itself points to one and lies within the
    // range searched.
    const char* stop = static_cast<const char*>(std::memchr(line, '\n', end - line + 1));
    const std::size_t length = static_cast<std::size_t>(stop - line);
    if (length == sizeof kMagicLine - 1 && std::strncmp(line, kMagicLine, length) == 0) {
      magic = true;
    } else if (StoreHeaderLine(line, length, fields, sizeof fields / sizeof fields[0]) ==
               &fields[0]) {
      numbered = true;
    }
    line = stop + 1;
  }
  info.number = std::strtoll(number, nullptr, 10);
  info.time = std::strtoll(time, nullptr, 10);
  header->size = std::strtoull(size, nullptr, 10);
  // A digest line of another length is no digest this reader could check:
  // such a version cannot be trusted either.
  const bool digestWhole =
      header->digest[0] == '\0' || TextLength(header->digest) == kDigestHexLength;
  return magic && numbered && digestWhole;
}

// A file shorter than the limit is normal: whatever was read goes to the parser, which decides
// whether the header is complete.
bool ReadVersionHeader(const char* path, VersionHeader* header) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char* text = static_cast<char*>(std::malloc(kVersionHeaderLimit));
  std::size_t got = 0;
  bool ok = false;
  if (text != nullptr) {
    ssize_t n;
    while (got < kVersionHeaderLimit && (n = read(fd, text + got, kVersionHeaderLimit - got)) > 0) {
      got += static_cast<std::size_t>(n);
    }
    ok = ParseVersionHeader(text, got, header);
  }
  std::free(text);
  close(fd);
  return ok;
}

bool ReadIntactVersionHeader(const char* path, VersionHeader* header) {
  if (!ReadVersionHeader(path, header)) return false;
  if (header->digest[0] == '\0') return true;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char* piece = static_cast<char*>(std::malloc(kChunkSize));
  bool ok = piece != nullptr && lseek(fd, static_cast<off_t>(header->length), SEEK_SET) >= 0;
  ContentDigest digest;
  ssize_t n = 0;
  while (ok && (n = read(fd, piece, kChunkSize)) > 0)
    digest.Take(piece, static_cast<std::size_t>(n));
  // `n` is 0 at the end of the file and negative on a read error, so content read in part is
  // refused before its digest is compared.
  ok = ok && n == 0 && digest.Holds(header->digest);
  std::free(piece);
  close(fd);
  return ok;
}

// Both descriptors are used from their current positions and stay open. `digestHex` is filled even
// on failure, so it counts only when the result is true.
bool CompressVersionContent(int source, unsigned long long size, int target,
                            char digestHex[kDigestHexLength + 1]) {
  ContentDigest digest;
  // The file is compressed as it is read, a piece at a time: a large
  // configuration costs the save no second copy in memory.
  ZSTD_CCtx* context = ZSTD_createCCtx();
  const std::size_t outSize = ZSTD_CStreamOutSize();
  char* in = static_cast<char*>(std::malloc(kChunkSize));
  char* out = static_cast<char*>(std::malloc(outSize));
  // The pledged size also makes zstd report an error when the bytes turn out to be more or fewer.
  bool ok =
      context != nullptr && in != nullptr && out != nullptr &&
      !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, kCompressionLevel)) &&
      !ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(context, size));
  unsigned long long consumed = 0;
  bool last = false;
  while (ok && !last) {
    const ssize_t n = read(source, in, kChunkSize);
    if (n < 0) {
      ok = false;
      break;
    }
    consumed += static_cast<unsigned long long>(n);
    // A read of 0 bytes is the end, so the frame is closed in a round of its own without input. An
    // empty source gets there in the first round and still yields a complete frame.
    last = n == 0;
    ZSTD_inBuffer input{in, static_cast<std::size_t>(n), 0};
    // Not 0 at first, so that the closing round calls zstd at least once. That round repeats until
    // zstd has nothing left to flush, since the rest may not fit in one output buffer.
    std::size_t remaining = 1;
    while (ok && (input.pos < input.size || (last && remaining != 0))) {
      ZSTD_outBuffer output{out, outSize, 0};
      remaining =
          ZSTD_compressStream2(context, &output, &input, last ? ZSTD_e_end : ZSTD_e_continue);
      ok = !ZSTD_isError(remaining) && WriteAllBytes(target, out, output.pos);
      digest.Take(out, output.pos);
    }
  }
  ZSTD_freeCCtx(context);
  std::free(in);
  std::free(out);
  digest.Hex(digestHex);
  return ok && consumed == size;
}

std::size_t VersionPieceLimit() { return ZSTD_DStreamOutSize(); }

bool StreamVersionContent(int fd, const VersionPieceSink& take) {
  char head[kVersionHeaderLimit];
  std::size_t got = 0;
  ssize_t n;
  // This read usually goes past the header. The first bytes of content are then already here and
  // become the first `pending` piece, as the descriptor does not deliver them again.
  while (got < sizeof head && (n = read(fd, head + got, sizeof head - got)) > 0) {
    got += static_cast<std::size_t>(n);
  }
  VersionHeader header;
  if (!ParseVersionHeader(head, got, &header)) return false;
  ZSTD_DCtx* context = ZSTD_createDCtx();
  const std::size_t outSize = VersionPieceLimit();
  unsigned char* out = static_cast<unsigned char*>(std::malloc(outSize));
  char* in = static_cast<char*>(std::malloc(kChunkSize));
  bool ok = context != nullptr && out != nullptr && in != nullptr;
  unsigned long long produced = 0;
  // With 5000 bytes read and a header of 300, 4700 bytes of content are carried over. They must
  // fit in `in`, so kVersionHeaderLimit may not exceed kChunkSize.
  std::size_t pending = got - header.length;
  if (ok) std::memcpy(in, head + header.length, pending);
  ContentDigest digest;
  // Starts as unfinished, so a file that ends right after its header is refused.
  std::size_t lastResult = 1;
  while (ok) {
    if (pending == 0) {
      n = read(fd, in, kChunkSize);
      if (n < 0) ok = false;
      if (n <= 0) break;
      pending = static_cast<std::size_t>(n);
    }
    digest.Take(in, pending);
    ZSTD_inBuffer input{in, pending, 0};
    // One piece of input can fill `out` many times, hence the loop. `take` is not called for empty
    // output, so it hears nothing of a content of 0 bytes.
    while (ok && input.pos < input.size) {
      ZSTD_outBuffer output{out, outSize, 0};
      lastResult = ZSTD_decompressStream(context, &output, &input);
      ok = !ZSTD_isError(lastResult) && (output.pos == 0 || take(out, output.pos));
      produced += output.pos;
    }
    // Whatever the frame left in its buffers.
    while (ok && lastResult != 0) {
      ZSTD_outBuffer output{out, outSize, 0};
      lastResult = ZSTD_decompressStream(context, &output, &input);
      // No output means that zstd waits for more input, which the outer loop then reads.
      if (ZSTD_isError(lastResult) || output.pos == 0) break;
      ok = take(out, output.pos);
      produced += output.pos;
    }
    pending = 0;
  }
  ZSTD_freeDCtx(context);
  std::free(out);
  std::free(in);
  // Each test finds a different damage: a frame cut short, content of another length than the
  // header names, and changed bytes.
  return ok && lastResult == 0 && produced == header.size && digest.Holds(header.digest);
}

}  // namespace corvane
