/*
 * Converts between a list of members and a tar archive, both held in memory, without touching the
 * file system. Each member is a 512-byte header followed by its bytes, padded to a whole block.
 * WriteTar and ReadTar share the field offsets and Checksum, so a change to either must suit both
 * directions. Their output is complete only when they return true; after a failure it may hold the
 * members handled so far.
 */
#include "ctl/tar_archive.h"

#include <cstdio>
#include <cstring>

namespace corvane {

namespace {

constexpr std::size_t kBlock = 512;

// Field offsets and sizes of a ustar header.
constexpr std::size_t kName = 0, kNameSize = 100;
constexpr std::size_t kMode = 100, kUid = 108, kGid = 116, kSize = 124, kTime = 136;
constexpr std::size_t kChecksum = 148, kType = 156, kMagic = 257, kVersion = 263;
constexpr std::size_t kPrefix = 345, kPrefixSize = 155;

// `value` in `size` - 1 octal digits and a NUL; false when it does not fit.
bool Octal(char* field, std::size_t size, unsigned long long value) {
  // Digits are filled from the right, and whatever is left of the value did not fit. A field of 8
  // takes seven digits, so mode 0600 becomes 0000600; a field of 12 takes eleven, which limits a
  // size to less than 8 GiB.
  field[size - 1] = '\0';
  for (std::size_t i = size - 1; i-- > 0;) {
    field[i] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
  return value == 0;
}

// Counts the checksum field's own eight bytes as blanks, so the sum is the same before and after
// the field is filled in. Bytes are added as unsigned, whatever the sign of char.
unsigned Checksum(const char* header) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const bool inChecksum = i >= kChecksum && i < kChecksum + 8;
    sum += inChecksum ? ' ' : static_cast<unsigned char>(header[i]);
  }
  return sum;
}

// An octal field, NUL- or blank-terminated; false when it holds anything else.
bool ReadOctal(const char* field, std::size_t size, unsigned long long* value) {
  *value = 0;
  std::size_t i = 0;
  while (i < size && field[i] == ' ') ++i;
  bool digits = false;
  for (; i < size && field[i] >= '0' && field[i] <= '7'; ++i) {
    // Checked before multiplying: the largest value let through, 2^61 - 1, times 8 plus 7 is
    // exactly the largest 64-bit number.
    if (*value > (~0ULL >> 3)) return false;
    *value = *value * 8 + static_cast<unsigned>(field[i] - '0');
    digits = true;
  }
  for (; i < size; ++i) {
    if (field[i] != '\0' && field[i] != ' ') return false;
  }
  // A field of nothing but blanks or NULs is refused, not read as zero.
  return digits;
}

}  // namespace

bool WriteTar(const std::vector<TarMember>& members, std::string* archive) {
  archive->clear();
  for (const TarMember& member : members) {
    // The limit leaves at least one NUL after the name in the zeroed header. A NUL inside the name
    // would cut it short when read back.
    if (member.name.empty() || member.name.size() >= kNameSize ||
        member.name.find('\0') != std::string::npos) {
      return false;
    }
    char header[kBlock] = {};
    std::memcpy(header + kName, member.name.data(), member.name.size());
    Octal(header + kMode, 8, member.mode & 07777);
    Octal(header + kUid, 8, 0);
    Octal(header + kGid, 8, 0);
    if (!Octal(header + kSize, 12, member.bytes.size())) return false;
    Octal(header + kTime, 12, member.time > 0 ? static_cast<unsigned long long>(member.time) : 0);
    header[kType] = '0';
    std::memcpy(header + kMagic, "ustar", 6);
    std::memcpy(header + kVersion, "00", 2);
    // Comes after the other fields are set, since it sums them. The sum is at most 512 * 255 =
    // 130560, which fits in six octal digits; a NUL and a blank complete the field.
    Octal(header + kChecksum, 7, Checksum(header));
    header[kChecksum + 7] = ' ';
    archive->append(header, kBlock);
    archive->append(member.bytes);
    // Pads to the next block: 700 bytes get 324 more, while 512 or 0 bytes get none because of the
    // outer remainder.
    archive->append((kBlock - member.bytes.size() % kBlock) % kBlock, '\0');
  }
  archive->append(2 * kBlock, '\0');
  return true;
}

bool ReadTar(const std::string& archive, std::vector<TarMember>* members, std::string* problem) {
  members->clear();
  std::size_t at = 0;
  for (;;) {
    // The subtraction cannot wrap, because the checks below keep the offset within the archive.
    if (archive.size() - at < kBlock) {
      *problem = "it ends before its closing blocks (cut short?)";
      return false;
    }
    const char* header = archive.data() + at;
    bool empty = true;
    for (std::size_t i = 0; i < kBlock && empty; ++i) empty = header[i] == '\0';
    // One empty block is enough to end the reading; what follows it is not looked at.
    if (empty) return true;
    unsigned long long checksum = 0;
    unsigned long long size = 0;
    unsigned long long mode = 0;
    unsigned long long time = 0;
    if (!ReadOctal(header + kChecksum, 8, &checksum) || checksum != Checksum(header)) {
      *problem = "a header's checksum does not match (not a tar archive, or damaged)";
      return false;
    }
    if (std::memcmp(header + kMagic, "ustar", 5) != 0 || !ReadOctal(header + kSize, 12, &size) ||
        !ReadOctal(header + kMode, 8, &mode)) {
      *problem = "a header is not in the ustar format";
      return false;
    }
    ReadOctal(header + kTime, 12, &time);
    TarMember member;
    // A name that fills all 100 bytes has no NUL, hence the bounded length.
    member.name.assign(header + kName, strnlen(header + kName, kNameSize));
    if (strnlen(header + kPrefix, kPrefixSize) != 0) {
      *problem = "a member's name is longer than a backup's names: " + member.name;
      return false;
    }
    // Older tar formats mark a regular file with a NUL instead of the digit 0.
    if (header[kType] != '0' && header[kType] != '\0') {
      *problem = "a member is not a regular file: " + member.name;
      return false;
    }
    at += kBlock;
    // Has to precede the rounding below: a size no larger than the remaining archive cannot
    // overflow when 511 is added.
    if (size > archive.size() - at) {
      *problem = "a member is cut short: " + member.name;
      return false;
    }
    member.bytes.assign(archive, at, static_cast<std::size_t>(size));
    member.mode = static_cast<unsigned>(mode & 07777);
    member.time = static_cast<long long>(time);
    // Skips the content and its padding: 700 bytes advance the offset by 1024. The content may be
    // whole while its padding is missing, so the offset is checked again.
    at += static_cast<std::size_t>((size + kBlock - 1) / kBlock * kBlock);
    if (at > archive.size()) {
      *problem = "a member is cut short: " + member.name;
      return false;
    }
    members->push_back(std::move(member));
  }
}

}  // namespace corvane
