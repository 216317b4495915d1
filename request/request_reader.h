// Reading the request: splitting a source into items, an item into a
// decoded name and value, and storing the result into a parameter list.
// Sources are bytes from a text or a stream, so the same readers serve the
// environment, standard input and tests.
#ifndef CORVANE_REQUEST_REQUEST_READER_H_
#define CORVANE_REQUEST_REQUEST_READER_H_

#include <cstddef>
#include <cstdio>

#include "request/request_param.h"

namespace corvane {

// Item separators: form body and query string, cookies.
constexpr char kFormSeparator = '&';
constexpr char kCookieSeparator = ';';

// A forward-only source of request bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next byte (0-255), or -1 when the source is used up.
  virtual int Next() = 0;
};

// The bytes of a zero-terminated text (null reads as empty). The text is
// borrowed and must outlive the source.
class TextSource : public ByteSource {
 public:
  explicit TextSource(const char* text) : position_(text != nullptr ? text : "") {}
  int Next() override;

 private:
  const char* position_;
};

// The `size` bytes at `data`, zero bytes included. The bytes are borrowed
// and must outlive the source.
class BytesSource : public ByteSource {
 public:
  BytesSource(const char* data, std::size_t size) : position_(data), end_(data + size) {}
  int Next() override;

 private:
  const char* position_;
  const char* end_;
};

// At most `length` bytes of `stream`, fewer when the stream ends first.
// Nothing is allocated from the announced length.
class StreamSource : public ByteSource {
 public:
  StreamSource(std::FILE* stream, int length) : stream_(stream), left_(length) {}
  int Next() override;

 private:
  std::FILE* stream_;
  int left_;
};

// Splits a source into items at a separator. The separator is consumed but
// not stored; two separators in a row give an empty item; a separator as the
// very last byte gives no further item. Items have no length limit.
class ItemReader {
 public:
  ItemReader(ByteSource& source, char separator) : source_(source), separator_(separator) {}
  ItemReader(const ItemReader&) = delete;
  ItemReader& operator=(const ItemReader&) = delete;

  // The next item as a new heap text (ReleaseText), or null when the source
  // is used up (or memory is exhausted).
  char* ReadItem();

 private:
  ByteSource& source_;
  char separator_;
};

// The body length announced by `text` ("%d": optional blanks and sign, then
// digits). Absent, non-numeric, negative or zero gives 0: no body. Values
// too large for an int are capped.
int ParseContentLength(const char* text);

// Decodes `src` into `dst` (at least the length of `src` plus one byte):
// "+" becomes a blank, "%" takes the next two characters as a hex number of
// up to two digits and writes its low byte (%4g gives byte 4 and drops the
// g); a "%" followed by no hex digit writes nothing but still skips two
// characters. Returns the number of bytes written, the terminator excluded.
int UrlDecode(char* dst, const char* src);

// Splits `item` at its first "=" into a decoded name and a decoded value
// (cut at the first tab, line feed or carriage return), handed out as new
// heap texts. An item without "=" is all name; an empty item gives two
// empty texts. Returns 1, or 0 (both outputs null) when the item begins
// with "=" or memory is exhausted. `*zeroByte` (when not null) tells
// whether an encoded zero byte cut the name or the value short.
int SplitNameValue(const char* item, char** name, char** value, bool* zeroByte = nullptr);

// Removes leading blanks, tabs, line feeds and carriage returns in place;
// returns `text` (null gives null).
char* TrimLeadingSpace(char* text);

// Splits `item` and adds its value to the parameter of that name in `list`
// (created at the end when new; names match without regard to case). A
// value equal to one the parameter holds is not added again. With
// `trimName` the decoded name loses its leading blanks first (cookies).
// Returns 1 when the item was stored, 0 when it was dropped.
int StoreItem(RequestParamList& list, const char* item, int trimName);

// The most items one source (form body, query string, cookies) stores. The
// pages' forms send fewer than ten; the limit keeps a hostile request from
// costing quadratic time in name lookups.
constexpr int kMaxItemsPerSource = 1000;

// Reads every item of `reader` and stores the first kMaxItemsPerSource of
// them into `list` with StoreItem; the rest are read and dropped.
void StoreItems(ItemReader& reader, RequestParamList& list, int trimNames);

}  // namespace corvane

#endif  // CORVANE_REQUEST_REQUEST_READER_H_
