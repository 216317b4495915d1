// The registry, kept as a directory tree: a directory (CORVANE_REGISTRY, or
// the one fixed at build time) holds one directory per root
// ("HKEY_LOCAL_MACHINE"), each "\" of a key path is one directory level, and
// a value is a file in its key's directory, named after the value and
// holding its data exactly as stored (a string value: its text and one zero
// byte). A value file without a zero byte reads as its content followed by
// a zero byte.
// Opening for reading creates nothing; opening for writing creates the
// missing directories; storing a value replaces its file atomically. Key
// path elements "." and ".." or holding "/", and value names that are empty,
// hold "/" or begin with "." (kept for the stand-in's own temporary files),
// are refused.
#ifndef CORVANE_EDIT_REGISTRY_KEY_H_
#define CORVANE_EDIT_REGISTRY_KEY_H_

#include <cstdint>

namespace corvane {

// Where the registry keeps the configuration file's path.
constexpr const char kRegistryKeyPath[] = "Software\\Vantoq soft\\Corvane";
constexpr const char kConfigFileValue[] = "Configuration file";

enum class RegistryRoot { kLocalMachine };

class RegistryKey {
 public:
  // A key of the registry kept in the directory `registry` (null or empty:
  // the build's default); the text must outlive the key.
  explicit RegistryKey(const char* registry);
  // Closes the key if it is still open.
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // With `write` non-zero opens the key, creating it and any missing level,
  // and marks it writable; with 0 as OpenForRead. Non-zero when open.
  int Open(int write, RegistryRoot root, const char* path);
  // Opens an existing key for reading; creates nothing. Non-zero when open.
  int OpenForRead(RegistryRoot root, const char* path);
  // Non-zero when a key is open.
  int IsOpen() const { return directory_ != nullptr; }
  // 1 when an open key was closed, 0 when none was open.
  int Close();

  // Stores `text` (null as empty) and its terminating zero as the value
  // `name`, replacing the former data atomically. 1 on success; 0 when the
  // key is not open for writing, the name is refused or the store fails.
  int SetStringValue(const char* name, const char* text);
  // Size in bytes of the value's data; 0 when not open or no such value.
  unsigned QueryValueSize(const char* name) const;
  // Copies the value's data into `buffer` when `size` holds it all and
  // answers the data's size; 0 when not open, no such value, or too small.
  unsigned QueryValue(const char* name, void* buffer, unsigned size) const;
  // The value's data in a new heap buffer (release with ReleaseText),
  // zero-terminated for a string value; null on any failure.
  char* ReadValue(const char* name) const;
  // Fills the information below from the key's directory. 1 on success, 0
  // when not open or the directory cannot be read.
  int RefreshInfo();

  // Information about the open key, as RefreshInfo last filled it; the
  // first question after an open fills it (reading the key's directory
  // costs a request several system calls, and most never ask).
  unsigned SubKeyCount() const { return Info().subKeyCount_; }
  unsigned MaxSubKeyLength() const { return Info().maxSubKeyLength_; }
  unsigned ValueCount() const { return Info().valueCount_; }
  unsigned MaxValueNameLength() const { return Info().maxValueNameLength_; }
  unsigned MaxValueLength() const { return Info().maxValueLength_; }
  // Last modification of the key's directory, seconds since 1970.
  std::int64_t LastWriteTime() const { return Info().lastWriteTime_; }
  // Directory of the open key (borrowed), or null.
  const char* Directory() const { return directory_; }

 private:
  const char* registry_;
  // The value file's path as a new heap text, or null when refused.
  char* ValuePath(const char* name) const;
  // The key itself, its information filled since the last open.
  const RegistryKey& Info() const;
  bool FillInfo() const;

  char* directory_;
  unsigned short access_;
  mutable bool infoFilled_ = false;
  mutable unsigned subKeyCount_;
  mutable unsigned maxSubKeyLength_;
  mutable unsigned valueCount_;
  mutable unsigned maxValueNameLength_;
  mutable unsigned maxValueLength_;
  mutable std::int64_t lastWriteTime_;
};

// The directory that holds the registry when no setting names one: the
// build's default.
const char* DefaultRegistryDirectory();

// The configuration path stored in the registry kept in `registry` (null
// or empty: the default), as a heap text (ReleaseText), or null when the
// key or the value is missing.
char* ReadConfigPath(const char* registry);

}  // namespace corvane

#endif  // CORVANE_EDIT_REGISTRY_KEY_H_
