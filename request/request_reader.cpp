/*
 * Turns a source of bytes into stored parameters. The sources hand out one byte at a time and -1
 * at their end, and ItemReader cuts that flow into items at the separator. StoreItems passes them,
 * up to a limit, to StoreItem, where SplitNameValue cuts at the first equals sign and decodes both
 * halves. Splitting comes before decoding, so an encoded separator or equals sign stays part of
 * the text.
 */
#include "request/request_reader.h"

#include <climits>
#include <cstring>
#include <new>

#include "base/decimal.h"
#include "base/text_functions.h"

namespace corvane {
namespace {

// Item buffers start with room for this many characters and double when
// full, so that a long item costs time in proportion to its length.
constexpr std::size_t kItemChunk = 256;

int HexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsLeadingSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Decodes the `length` bytes at `part` into a new heap text, or null;
// `*zeroByte` is set when an encoded zero byte cut the text short.
char* DecodePart(const char* part, std::size_t length, bool* zeroByte) {
  char* raw = AllocateText(length + 1);
  char* decoded = AllocateText(length + 1);
  char* result = nullptr;
  if (raw != nullptr && decoded != nullptr) {
    std::memcpy(raw, part, length);
    raw[length] = '\0';
    const int written = UrlDecode(decoded, raw);
    // UrlDecode counts a decoded zero byte, while strlen stops at it: "a%00b" gives 3 against 1,
    // and the result is "a".
    if (std::strlen(decoded) != static_cast<std::size_t>(written)) *zeroByte = true;
    result = DuplicateText(decoded);
  }
  ReleaseText(raw);
  ReleaseText(decoded);
  return result;
}

}  // namespace

int TextSource::Next() {
  if (*position_ == '\0') return -1;
  // Without the cast a byte of 0xFF could come out as -1 where char is signed, and read as the
  // end.
  return static_cast<unsigned char>(*position_++);
}

int BytesSource::Next() {
  if (position_ == end_) return -1;
  return static_cast<unsigned char>(*position_++);
}

int StreamSource::Next() {
  if (left_ <= 0 || stream_ == nullptr) return -1;
  const int c = std::getc(stream_);
  if (c == EOF) {
    // Once the stream has ended, later calls answer -1 without asking it again.
    left_ = 0;
    return -1;
  }
  --left_;
  return c;
}

// The caller releases the item. Null means the source is at its end or memory ran out; an empty
// item is "" instead. "a&&b" gives "a", "" and "b", while a separator at the very end adds no
// item.
char* ItemReader::ReadItem() {
  int c = source_.Next();
  if (c < 0) return nullptr;
  std::size_t capacity = kItemChunk + 1;
  std::size_t length = 0;
  char* item = AllocateText(capacity);
  if (item == nullptr) return nullptr;
  for (; c >= 0 && c != static_cast<unsigned char>(separator_); c = source_.Next()) {
    // A raw zero byte is taken as the encoded one, so that the text it cuts
    // short is known as such.
    const bool zero = c == 0;
    // Keeps one place free for the terminator: the first buffer of 257 takes 256 characters. One
    // doubling is enough even for the three characters of a zero byte.
    if (length + (zero ? 3 : 1) >= capacity) {
      char* grown = AllocateText(capacity * 2);
      if (grown == nullptr) {
        ReleaseText(item);
        return nullptr;
      }
      std::memcpy(grown, item, length);
      ReleaseText(item);
      item = grown;
      capacity *= 2;
    }
    if (zero) {
      std::memcpy(item + length, "%00", 3);
      length += 3;
    } else {
      item[length++] = static_cast<char>(c);
    }
  }
  item[length] = '\0';
  return item;
}

int ParseContentLength(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  // Steps past the sign while testing it; any negative length answers 0.
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  // A length past the largest int is as good as endless: it saturates.
  return negative ? 0 : static_cast<int>(ReadDecimal(p, INT_MAX).value);
}

// `dst` needs room for the length of `src` plus the terminator, as decoding never lengthens the
// text. The answer counts decoded zero bytes too.
int UrlDecode(char* dst, const char* src) {
  int written = 0;
  const char* p = src != nullptr ? src : "";
  while (*p != '\0') {
    const char c = *p++;
    if (c == '+') {
      dst[written++] = ' ';
    } else if (c != '%') {
      dst[written++] = c;
    } else {
      int value = 0;
      int digits = 0;
      for (int k = 0; k < 2 && *p != '\0'; ++k, ++p) {
        const int digit = HexDigit(static_cast<unsigned char>(*p));
        // A bad character is still consumed, and a digit after it does not count. "%41" gives 4 *
        // 16 + 1 = 65, "%4G" gives 4, and "%G4" gives nothing at all.
        if (digit < 0 || digits != k) continue;
        value = value * 16 + digit;
        ++digits;
      }
      if (digits > 0) dst[written++] = static_cast<char>(value & 0xFF);
    }
  }
  dst[written] = '\0';
  return written;
}

// On 1 the caller owns both texts; on 0 both are null. "a=b=c" splits into "a" and "b=c", and an
// item without an equals sign gets an empty value.
int SplitNameValue(const char* item, char** name, char** value, bool* zeroByte) {
  bool cut = false;
  *name = nullptr;
  *value = nullptr;
  const char* text = item != nullptr ? item : "";
  if (text[0] == '=') return 0;
  const char* equals = std::strchr(text, '=');
  const std::size_t nameLength =
      equals != nullptr ? static_cast<std::size_t>(equals - text) : std::strlen(text);
  const char* valueStart = equals != nullptr ? equals + 1 : text + nameLength;
  // The value ends at the first raw tab or line break. An encoded one such as "%0A" is kept, since
  // decoding follows.
  const std::size_t valueLength = std::strcspn(valueStart, "\t\n\r");
  char* decodedName = DecodePart(text, nameLength, &cut);
  char* decodedValue = DecodePart(valueStart, valueLength, &cut);
  if (zeroByte != nullptr) *zeroByte = cut;
  if (decodedName == nullptr || decodedValue == nullptr) {
    ReleaseText(decodedName);
    ReleaseText(decodedValue);
    return 0;
  }
  *name = decodedName;
  *value = decodedValue;
  return 1;
}

char* TrimLeadingSpace(char* text) {
  if (text == nullptr) return nullptr;
  std::size_t skip = 0;
  while (IsLeadingSpace(text[skip])) ++skip;
  // The ranges overlap, hence memmove; the + 1 carries the terminator along. The text keeps its
  // address, so the caller can still release it.
  if (skip != 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
  return text;
}

int StoreItem(RequestParamList& list, const char* item, int trimName) {
  char* name = nullptr;
  char* text = nullptr;
  bool zeroByte = false;
  if (!SplitNameValue(item, &name, &text, &zeroByte)) return 0;
  if (trimName) TrimLeadingSpace(name);
  int stored = 0;
  RequestValue* value = new (std::nothrow) RequestValue(text);
  if (value != nullptr) {
    // Find disregards case, so "A=1&a=2" makes one parameter "A" with two values.
    RequestParam* param = static_cast<RequestParam*>(list.Find(name));
    if (param != nullptr) {
      if (zeroByte) param->NoteZeroByte();
      // Noted before Add, so that an equal value, which Add refuses, counts as a repeat too.
      param->NoteRepeated();
      stored = param->Add(value) != 0;
      if (!stored) delete value;  // an equal value is held already
    } else {
      param = new (std::nothrow) RequestParam(name);
      if (param != nullptr && zeroByte) param->NoteZeroByte();
      if (param != nullptr && param->Add(value) != 0) {
        stored = list.Add(param) != 0;
        // The parameter holds the value by now and frees it with itself; deleting both would free
        // it twice.
        if (!stored) delete param;
      } else {
        delete param;
        delete value;
      }
    }
  }
  ReleaseText(name);
  ReleaseText(text);
  return stored;
}

void StoreItems(ItemReader& reader, RequestParamList& list, int trimNames) {
  int taken = 0;
  for (char* item = reader.ReadItem(); item != nullptr; item = reader.ReadItem()) {
    // Items past the limit are still read and released, just not stored. Refused items count
    // towards the limit as well.
    if (taken++ < kMaxItemsPerSource) StoreItem(list, item, trimNames);
    ReleaseText(item);
  }
}

}  // namespace corvane
