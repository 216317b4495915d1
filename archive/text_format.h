// The limits and the unescapable characters of the configuration file
// format, for anyone who must check a name or text before it reaches the
// file (the administration pages validate form input with these). The
// format has no escaping: a name or text that breaks these rules would read
// back as a different structure, so the writer refuses it.
#ifndef CORVANE_ARCHIVE_TEXT_FORMAT_H_
#define CORVANE_ARCHIVE_TEXT_FORMAT_H_

namespace corvane {

// Longest name part of a line: a node or array name, a value line's name
// with its bracket key ("Port[k]"), a type tag.
constexpr int kMaxNameLength = 255;
// Longest value text of a value line.
constexpr int kMaxTextLength = 511;
// Longest line, counting its indentation and its line feed.
constexpr int kMaxLineLength = 1022;
// Spaces of indentation per open node.
constexpr int kIndentWidth = 4;
// Nodes that can be open while every valid value line still fits in a line.
constexpr int kMaxSafeDepth = 61;

// True iff `name` can be written as a node name and read back unchanged:
// 1 to 255 characters, no ":", ";", carriage return or line feed, and no
// space or tab in front (the reader drops leading blanks).
bool IsValidNodeName(const char* name);

// True iff `name` can name a value list: 1 to 255 characters, no "=", "[",
// carriage return or line feed.
bool IsValidListName(const char* name);

// True iff `name` can name an array (a value list holding bytes values): a
// valid list name that is also a valid node name.
bool IsValidArrayName(const char* name);

// True iff `key` can be a value line's bracket key: null (no key), or at
// most 255 characters without "]", "=", carriage return or line feed.
// Together with its list name it must also fit the 255-character name part.
bool IsValidKey(const char* key);

// True iff `key` can be an array's bracket key: a valid key without ":".
bool IsValidArrayKey(const char* key);

// True iff `text` can be a string value: null, or at most 511 characters
// without carriage return or line feed. (An empty text is written but reads
// back as absent.)
bool IsValidStringText(const char* text);

// Length of the name part "name[key]" (or "name" when `key` is null or
// empty) that a value or array line carries.
int NamePartLength(const char* name, const char* key);

}  // namespace corvane

#endif  // CORVANE_ARCHIVE_TEXT_FORMAT_H_
