// Checks of typed input against what the configuration file can hold, so
// that an action refuses such input before it changes anything and the file
// never reads back different from what the pages showed.
#ifndef CORVANE_EDIT_INPUT_CHECKS_H_
#define CORVANE_EDIT_INPUT_CHECKS_H_

namespace corvane {

class Section;

// The message that refuses `key`, a site or mirror key made from the typed
// `url` and a port, or null when the key can be a section name: no colon
// (the port has its own field), no semicolon or line break, no leading
// blank, not longer than a name may be. Each message names the real cause.
const char* CheckKeyInput(const char* url, const char* key);

// The message that refuses a URL as it was typed into a URL field, before
// it becomes a key, or null: no "|" (the port has its own field), no line
// break, no leading blank, no control character and no blank within.
// What is already stored is not held to it, so that it stays editable.
const char* CheckTypedUrl(const char* url);
// The message that refuses the host of a typed URL (the host in its ASCII
// form, up to the first "/"), or null: no empty label, no label that begins
// or ends with a hyphen, none longer than 63 bytes, the whole not longer
// than 253: a name the resolver cannot look up names no site.
const char* CheckHostName(const char* url);
// Which file location a path check is about.
enum class PathField { kLogFile, kErrorPage };

// The message that refuses `path` for the field, or null when it can be
// stored as a string value: no line break or other control character, not
// longer than a text may be.
const char* CheckPathInput(const char* path, PathField field);

// True when a value list of `parent` bears `name` (any letter case): a
// site or mirror given that name would not read back from the file.
bool NameHeldBySetting(const Section& parent, const char* name);

}  // namespace corvane

#endif  // CORVANE_EDIT_INPUT_CHECKS_H_
