// The rules of the redirection filter's configuration that this tool
// edits, beside the names (config/schema_names.h): the site and mirror
// keys that join a URL and a port into one section name ("host|port/path"
// or "host/path|port"; no port part for port 80).
#ifndef CORVANE_EDIT_SCHEMA_H_
#define CORVANE_EDIT_SCHEMA_H_

#include "config/schema_names.h"

namespace corvane {

// The key of `url` on `port`: the URL alone when `port` is exactly "80",
// else the port joined in with "|" in front of the first "/" of the URL, or
// at the end when it has none. A new heap text (ReleaseText), or null when
// memory is exhausted.
char* MakeKey(const char* url, const char* port);

// The URL part of either key form (port removed, path kept); a new heap
// text, or null when memory is exhausted.
char* GetKeyUrl(const char* key);

// The port part of either key form, "80" when the key has no "|"; a new
// heap text, or null when memory is exhausted.
char* GetKeyPort(const char* key);

// The same host, port and path as `key` in the other key form
// ("host|port/path" for "host/path|port", and back), as a new heap text;
// null when the two forms are one (no port part, or no path) or memory
// runs out.
char* OtherKeyForm(const char* key);
// `key` in the file's own form, "host|port/path": the filter reads both
// forms as one entry, so every comparison of keys goes through this form.
// A new heap text (ReleaseText), or null when memory runs out.
char* FileKeyForm(const char* key);
// True when `a` and `b` name one entry: the same key in either form,
// ASCII letters folded.
bool SameKey(const char* a, const char* b);
// The port a form's Port field names: 80 for an empty field, the number
// for a whole number from 1 to 65535 (blanks around it allowed), else 0.
int ReadPort(const char* text);

// Weight of a mirror as stored: `weight` raised to 1 or lowered to 10.
int ClampWeight(int weight);

// A form's number as the pages read it: optional blanks and sign, then
// the leading decimal digits; 0 when there are none.
int LeadingNumber(const char* text);

}  // namespace corvane

#endif  // CORVANE_EDIT_SCHEMA_H_
