// The tool's settings, the same for every way in: the `CORVANE_` names of
// the settings file (/etc/corvane/corvane.conf, or the file that
// CORVANE_SETTINGS names), under the process environment, which wins. A
// web server's request, corvanectl run by whoever, and a test each build
// one of these once and hand what it says to the layers that need it.
//
// The file holds `NAME=VALUE` lines, the value being the rest of the line
// as it stands (no quotes, no escapes), `#` comment lines and blank lines.
// A line of any other form is named in a warning and passed over.
#ifndef CORVANE_BASE_SETTINGS_H_
#define CORVANE_BASE_SETTINGS_H_

#include <map>
#include <string>

namespace corvane {

// The settings file when CORVANE_SETTINGS does not name one.
inline constexpr char kDefaultSettingsFile[] = "/etc/corvane/corvane.conf";

class Settings {
 public:
  // Nothing set and no file: every setting takes its default.
  Settings() = default;

  // This process's settings: its environment over the file that
  // CORVANE_SETTINGS names (set and empty: none), else over
  // kDefaultSettingsFile when it exists. Warnings go to standard error,
  // which web servers write to their error log.
  // With kNo, nothing is written (a caller whose child process reads the
  // same settings and warns of them).
  enum class Warn { kYes, kNo };
  static Settings FromProcess(Warn warn = Warn::kYes);
  // The settings that the file text `text`, read from `path`, gives, and
  // no environment (warnings to standard error as above).
  static Settings FromFileText(const std::string& path, const std::string& text);

  // Sets `name` as the environment would: over anything the file says.
  Settings& Set(const std::string& name, const std::string& value);

  // The value of `name` (an empty one included), or null when nothing sets it.
  const char* Get(const char* name) const;
  // Get, with null as "".
  std::string Text(const char* name) const;
  // The whole number that `name` holds, from `least` to `most`;
  // `fallback` when it is not set, and also, with a warning on standard
  // error, when it holds anything else: no number, a sign, other
  // characters, a number out of the range.
  long long WholeNumber(const char* name, long long least, long long most,
                        long long fallback) const;

  // Every CORVANE_ setting that is set, by name, as Get gives it
  // (CORVANE_SETTINGS, the file's own name, aside).
  std::map<std::string, std::string> All() const;

  // The settings file that was read (empty: none).
  const std::string& File() const { return file_; }
  // The directory that holds the settings file, or would hold it: the
  // default place of the files that go beside it (the roles file). Empty
  // when no settings file is asked for (CORVANE_SETTINGS set and empty, or
  // settings built without one).
  std::string Directory() const;
  // Why a settings file that is there could not be read (empty: it was
  // read, or there is none). Whatever it sets is unknown, so a change,
  // which might skip what it sets, must not be made.
  const std::string& Problem() const { return problem_; }

 private:
  void ReadFileText(const std::string& text);

  bool warn_ = true;

  bool environment_ = false;
  // The settings file asked for, read or not (empty: none).
  std::string place_;
  std::string file_;
  std::string problem_;
  std::map<std::string, std::string> fromFile_;
  std::map<std::string, std::string> set_;
};

}  // namespace corvane

#endif  // CORVANE_BASE_SETTINGS_H_
