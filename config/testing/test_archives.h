// Archive doubles for the configuration tests: a recorder that writes every
// call as one readable line (and can refuse chosen names), and a scripted
// reader that plays back a list of lines with node bookkeeping like the
// text archive's. Used only by the tests.
#ifndef CORVANE_CONFIG_TESTING_TEST_ARCHIVES_H_
#define CORVANE_CONFIG_TESTING_TEST_ARCHIVES_H_

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "archive/testing/stub_archive.h"

namespace corvane {
namespace testing_archives {

// Every operation answers 0; subclasses fill in one side.
class StubArchive : public InertArchive {
 public:
  StubArchive() : InertArchive("stub") {}
  int IsOpen() override { return open; }

  int open = 1;
};

// Records each write as a line such as "begin A", "int Port[k]=80",
// "array Blob", "bytes 1,2,3", "endarray", "end". Names in `refuseNodes`
// or `refuseArrays` are refused (answer 0, nothing recorded).
class RecordingArchive : public StubArchive {
 public:
  // A refused node still takes its EndNode, which closes nothing.
  int BeginNode(const char* name) override {
    if (name == nullptr || refuseNodes.count(name) != 0) {
      ++refusedNodes;
      return 0;
    }
    lines.push_back(std::string("begin ") + name);
    ++openNodes;
    return 1;
  }
  int EndNode() override {
    if (refusedNodes > 0) {
      --refusedNodes;
      return 0;
    }
    if (openNodes == 0) return 0;
    --openNodes;
    lines.push_back("end");
    return 1;
  }
  int BeginArray(const char* name, const char* key) override {
    if (name == nullptr || refuseArrays.count(name) != 0) return 0;
    lines.push_back("array " + Keyed(name, key));
    return 1;
  }
  int EndArray() override {
    lines.push_back("endarray");
    return 1;
  }
  int WriteBytes(const unsigned char* data, int length) override {
    if (data == nullptr) return 0;
    std::string line = "bytes ";
    for (int i = 0; i < length; ++i) {
      if (i != 0) line += ",";
      line += std::to_string(data[i]);
    }
    lines.push_back(line);
    return 1;
  }
  int WriteInt64(const char* name, std::int64_t v, const char* key) override {
    return Record("int64", name, key, std::to_string(v));
  }
  int WriteDouble(const char* name, double v, const char* key) override {
    return Record("double", name, key, std::to_string(v));
  }
  int WriteString(const char* name, const char* text, const char* key) override {
    return Record("string", name, key, text != nullptr ? text : "(null)");
  }
  int WriteFloat(const char* name, float v, const char* key) override {
    return Record("float", name, key, std::to_string(v));
  }
  int WriteInt(const char* name, int v, const char* key) override {
    return Record("int", name, key, std::to_string(v));
  }

  std::vector<std::string> lines;
  std::set<std::string> refuseNodes;
  std::set<std::string> refuseArrays;
  int openNodes = 0;
  int refusedNodes = 0;

 private:
  static std::string Keyed(const char* name, const char* key) {
    return key != nullptr ? std::string(name) + "[" + key + "]" : std::string(name);
  }
  int Record(const char* type, const char* name, const char* key, const std::string& v) {
    if (name == nullptr) return 0;
    lines.push_back(std::string(type) + " " + Keyed(name, key) + "=" + v);
    return 1;
  }
};

// One scripted line.
struct ScriptLine {
  int token;
  std::string name;
  bool hasKey;
  std::string key;
  std::int64_t number;  // int and int64 lines, byte lines
  double real;          // float and double lines
  std::string text;     // string lines
};

inline ScriptLine NodeBegin(const std::string& name) {
  return {TokenNodeBegin, name, false, "", 0, 0, ""};
}
inline ScriptLine NodeEnd(const std::string& name) {
  return {TokenNodeEnd, name, false, "", 0, 0, ""};
}
inline ScriptLine IntLine(const std::string& name, int v) {
  return {TokenInt, name, false, "", v, 0, ""};
}
inline ScriptLine KeyedInt(const std::string& name, const std::string& key, int v) {
  return {TokenInt, name, true, key, v, 0, ""};
}
inline ScriptLine StringLine(const std::string& name, const std::string& text) {
  return {TokenString, name, false, "", 0, 0, text};
}
inline ScriptLine DoubleLine(const std::string& name, double v) {
  return {TokenDouble, name, false, "", 0, v, ""};
}
inline ScriptLine FloatLine(const std::string& name, float v) {
  return {TokenFloat, name, false, "", 0, v, ""};
}
inline ScriptLine Int64Line(const std::string& name, std::int64_t v) {
  return {TokenInt64, name, false, "", v, 0, ""};
}
inline ScriptLine OtherLine(int byte) { return {TokenOther, "", false, "", byte, 0, ""}; }
inline ScriptLine ArrayBegin(const std::string& name) {
  return {TokenArrayBegin, name, false, "", 0, 0, ""};
}
inline ScriptLine ArrayEnd() { return {TokenArrayEnd, "", false, "", 0, 0, ""}; }

// Plays back its lines. A node end line ends the innermost open node only
// when the names match, as the text archive does; SkipNode reads on
// without recursion. Records the deepest node nesting it has seen open.
class ScriptedArchive : public StubArchive {
 public:
  explicit ScriptedArchive(std::vector<ScriptLine> script) : script_(std::move(script)) {}

  int ReadLine() override {
    if (next_ >= script_.size()) return 0;
    current_ = &script_[next_++];
    return 1;
  }
  int NextToken() override {
    if (current_ == nullptr) return TokenNone;
    switch (current_->token) {
      case TokenNodeBegin:
        open_.push_back(current_->name);
        if (open_.size() > deepestOpen) deepestOpen = open_.size();
        return TokenNodeBegin;
      case TokenNodeEnd:
        if (open_.empty() || open_.back() != current_->name) return TokenNone;
        open_.pop_back();
        return TokenNodeEnd;
      default: return current_->token;
    }
  }
  const char* CurrentName(const char** keyOut) override {
    if (keyOut != nullptr) *keyOut = current_->hasKey ? current_->key.c_str() : nullptr;
    return current_->name.c_str();
  }
  int CurrentInt() override { return static_cast<int>(current_->number); }
  float CurrentFloat() override { return static_cast<float>(current_->real); }
  const char* CurrentString() override { return current_->text.c_str(); }
  double CurrentDouble() override { return current_->real; }
  std::int64_t CurrentInt64() override { return current_->number; }
  int CountArrayItems() override {
    int n = 0;
    for (std::size_t i = next_; i < script_.size() && script_[i].token == TokenOther; ++i) ++n;
    return n;
  }
  int ReadBytes(unsigned char* buffer, int capacity) override {
    int lines = 0;
    while (ReadLine() != 0 && NextToken() == TokenOther) {
      if (buffer != nullptr && lines < capacity) {
        buffer[lines] = static_cast<unsigned char>(current_->number);
      }
      ++lines;
    }
    return lines;
  }
  int ReadArrayBytes(unsigned char* buffer, int capacity) override {
    return ReadBytes(buffer, capacity);
  }
  int SkipNode() override {
    ++skips;
    const std::size_t target = open_.empty() ? 0 : open_.size() - 1;
    while (ReadLine() != 0) {
      NextToken();
      if (open_.size() == target) return 1;
    }
    return 0;
  }

  std::size_t deepestOpen = 0;
  int skips = 0;

 private:
  std::vector<ScriptLine> script_;
  std::size_t next_ = 0;
  const ScriptLine* current_ = nullptr;
  std::vector<std::string> open_;
};

}  // namespace testing_archives
}  // namespace corvane

#endif  // CORVANE_CONFIG_TESTING_TEST_ARCHIVES_H_
