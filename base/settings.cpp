/*
 * Gathers named settings from three layers and answers lookups over them: values given by Set,
 * then the process environment, then the lines of a settings file. FromProcess reads the file
 * whole, within a size limit, and passes its text to ReadFileText, which fills fromFile_;
 * FromFileText feeds the same parser but leaves the environment out. Get applies the precedence at
 * each lookup, and Text and WholeNumber build on it, while All merges the layers from weakest to
 * strongest. A failed read is kept in problem_.
 */
#include "base/settings.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "base/decimal.h"

namespace corvane {

namespace {

// A settings file larger than this is no settings file.
constexpr std::size_t kLargestFile = 1024 * 1024;

// `text` cut short and with anything but printable ASCII shown as "?": a
// log line carries no control characters.
std::string Shown(const char* text, std::size_t most) {
  std::string shown;
  // One "?" stands for each byte refused, so "5\x1b[31m" is shown as "5?[31m".
  for (std::size_t i = 0; text[i] != '\0' && i < most; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    shown += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  return shown;
}

bool IsSettingName(const std::string& name) {
  // At least one character must follow the prefix: a bare "CORVANE_" is refused.
  if (name.size() <= 8 || name.compare(0, 8, "CORVANE_") != 0) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Reads the whole file at `path` into `*text`; false with errno's word in
// `*problem` when it cannot be read (ENOENT left in `*missing`).
bool ReadWhole(const std::string& path, std::string* text, std::string* problem, bool* missing) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *missing = errno == ENOENT;
    *problem = std::strerror(errno);
    return false;
  }
  char block[8192];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
    text->append(block, n);
    // The size is checked after each block, so at most 8192 bytes beyond the limit are held,
    // however long the file is.
    if (text->size() > kLargestFile) break;
  }
  // The error flag must be taken before fclose, after which the stream may not be touched.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    *problem = "it cannot be read";
    return false;
  }
  if (text->size() > kLargestFile) {
    *problem = "it is larger than 1 MiB";
    return false;
  }
  return true;
}

}  // namespace

Settings Settings::FromProcess(Warn warn) {
  Settings settings;
  settings.environment_ = true;
  settings.warn_ = warn == Warn::kYes;
  const char* named = std::getenv("CORVANE_SETTINGS");
  // Returns before place_ is set, so that File and Directory both give the empty text.
  if (named != nullptr && named[0] == '\0') return settings;
  settings.place_ = named != nullptr ? named : kDefaultSettingsFile;
  settings.file_ = settings.place_;
  std::string text;
  std::string problem;
  bool missing = false;
  if (!ReadWhole(settings.file_, &text, &problem, &missing)) {
    // Without a settings file every setting comes from the environment or
    // takes its default, as on a host that never made one.
    if (missing && named == nullptr) {
      // Only file_ is cleared: place_ keeps the default path, so Directory still gives
      // "/etc/corvane".
      settings.file_.clear();
      return settings;
    }
    // A missing file that CORVANE_SETTINGS names ends here too; the problem is recorded even when
    // warnings are off.
    settings.problem_ = "the settings file " + settings.file_ + " cannot be read: " + problem;
    if (settings.warn_) {
      std::fprintf(stderr, "corvane: %s\n", Shown(settings.problem_.c_str(), 512).c_str());
    }
    return settings;
  }
  settings.ReadFileText(text);
  return settings;
}

Settings Settings::FromFileText(const std::string& path, const std::string& text) {
  Settings settings;
  settings.place_ = path;
  settings.file_ = path;
  settings.ReadFileText(text);
  return settings;
}

void Settings::ReadFileText(const std::string& text) {
  std::size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a newline is still read.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    const std::size_t equals = line.find('=');
    // Only the first "=" splits, so a value may hold more of them. Without one the name is empty,
    // which IsSettingName refuses. A zero byte also rules the line out, since Get hands out C
    // strings and would cut the value there.
    const std::string name = equals == std::string::npos ? "" : line.substr(0, equals);
    // CORVANE_SETTINGS names the file itself: a file cannot name another.
    if (!IsSettingName(name) || name == "CORVANE_SETTINGS" ||
        line.find('\0') != std::string::npos) {
      if (!warn_) continue;
      std::fprintf(stderr,
                   "corvane: %s, line %d: not a setting (NAME=VALUE, the name starting with "
                   "CORVANE_); the line is passed over\n",
                   Shown(file_.c_str(), 256).c_str(), number);
      continue;
    }
    fromFile_[name] = line.substr(equals + 1);
  }
}

Settings& Settings::Set(const std::string& name, const std::string& value) {
  set_[name] = value;
  return *this;
}

// The pointer leads into a map of this object or into the process environment, so a later Set or
// setenv of the name can make it stale. `name` must not be null.
const char* Settings::Get(const char* name) const {
  const auto set = set_.find(name);
  if (set != set_.end()) return set->second.c_str();
  if (environment_) {
    // A variable that is set but empty still counts and hides the file's value.
    if (const char* value = std::getenv(name)) return value;
  }
  const auto read = fromFile_.find(name);
  return read != fromFile_.end() ? read->second.c_str() : nullptr;
}

std::map<std::string, std::string> Settings::All() const {
  std::map<std::string, std::string> all = fromFile_;
  if (environment_) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::strncmp(*entry, "CORVANE_", 8) != 0) continue;
      // The name of the file itself is no setting.
      if (std::strncmp(*entry, "CORVANE_SETTINGS=", 17) == 0) continue;
      const char* equals = std::strchr(*entry, '=');
      if (equals == nullptr) continue;
      all[std::string(*entry, static_cast<std::size_t>(equals - *entry))] = equals + 1;
    }
  }
  // Set accepts names without the prefix; they are left out here.
  for (const auto& named : set_) {
    if (named.first.compare(0, 8, "CORVANE_") == 0) all[named.first] = named.second;
  }
  return all;
}

std::string Settings::Text(const char* name) const {
  const char* value = Get(name);
  return value != nullptr ? value : "";
}

std::string Settings::Directory() const {
  if (place_.empty()) return "";
  const std::size_t slash = place_.rfind('/');
  // "/etc/corvane/corvane.conf" gives "/etc/corvane", "corvane.conf" gives "." and "/corvane.conf"
  // gives "/".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : place_.substr(0, slash);
}

long long Settings::WholeNumber(const char* name, long long least, long long most,
                                long long fallback) const {
  const char* text = Get(name);
  if (text == nullptr) return fallback;
  // Converting `most` to unsigned before adding 1 keeps the largest long long from overflowing.
  const DecimalRun run = ReadDecimal(text, static_cast<unsigned long long>(most) + 1);
  const long long value = static_cast<long long>(run.value);
  // An empty text fails on digits, and "3x" on the character left at run.end.
  if (run.digits > 0 && *run.end == '\0' && !run.over && value >= least && value <= most) {
    return value;
  }
  std::fprintf(stderr,
               "corvane: %s=\"%s\" is not a whole number from %lld to %lld; the default %lld "
               "is used\n",
               name, Shown(text, 40).c_str(), least, most, fallback);
  return fallback;
}

}  // namespace corvane
