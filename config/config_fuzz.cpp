// Fuzz target for the configuration file reader. Whatever bytes the file
// holds, the tree read from it must survive the file format: saved and read
// again it gives the same tree (names, kinds, keys, values, order), and
// saving that second tree writes the very same bytes as the first save,
// which also reads back whole.
// The file keeps a section's value lists ahead of its subsections, so each
// kind keeps its order only among its own kind.
// Floats and doubles are compared as the file writes them (six decimals,
// six significant digits), which is all the format keeps of them, and a
// Bytes value of length 0, which the format cannot carry, is not expected
// back.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/text_archive.h"
#include "config/placeholders.h"
#include "config/section.h"
#include "config/testing/fuzz_scratch.h"
#include "config/value.h"
#include "config/value_list.h"

namespace corvane {
namespace {

std::string gDirectory;
std::string gPath;

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "config_fuzz: %s: %s\n", where.c_str(), what.c_str());
  std::abort();
}

std::string Shown(const char* text) {
  return text != nullptr ? "\"" + std::string(text) + "\"" : "(none)";
}

bool SameText(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

std::string FloatText(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(v));
  return text;
}

std::string DoubleText(double v) {
  char text[64];
  FormatDouble(v, text, sizeof text);
  return text;
}

// The datum of a value as text, for comparison and for the report.
std::string Datum(const Value& value) {
  switch (value.GetKind()) {
    case ValueKind::Int: return std::to_string(value.GetInt());
    case ValueKind::Int64: return std::to_string(value.GetInt64());
    case ValueKind::Float: return FloatText(value.GetFloat());
    case ValueKind::Double: return DoubleText(value.GetDouble());
    case ValueKind::String: return Shown(value.GetString());
    case ValueKind::Bytes: {
      std::string shown = std::to_string(value.GetBytesLength()) + " bytes:";
      const unsigned char* bytes = value.GetBytes();
      for (int i = 0; bytes != nullptr && i < value.GetBytesLength(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        shown += hex;
      }
      return shown;
    }
    case ValueKind::None: break;
  }
  return "none";
}

// False for a value the file cannot carry: a Bytes value of length 0 is
// written as an array without lines, which reads back as nothing (as an
// empty string is written as a line that reads back as nothing).
bool Carried(const Value& value) {
  return !(value.GetKind() == ValueKind::Bytes && value.GetBytesLength() == 0);
}

// The slots of the values of `list` that the file carries, in order.
std::vector<int> CarriedValues(const ValueList& list) {
  std::vector<int> slots;
  for (int i = 1; i <= list.GetCount(); ++i) {
    if (list.GetAt(i) != nullptr && Carried(list.GetValue(i))) slots.push_back(i);
  }
  return slots;
}

void CompareValues(const ValueList& a, const ValueList& b, const std::string& where) {
  const std::vector<int> slotsA = CarriedValues(a);
  const std::vector<int> slotsB = CarriedValues(b);
  if (slotsA.size() != slotsB.size()) {
    Fail(where, std::to_string(slotsA.size()) + " values, then " + std::to_string(slotsB.size()));
  }
  for (std::size_t k = 0; k < slotsA.size(); ++k) {
    const std::string at = where + "#" + std::to_string(k + 1);
    const Value& va = a.GetValue(slotsA[k]);
    const Value& vb = b.GetValue(slotsB[k]);
    if (!SameText(va.GetName(), vb.GetName())) {
      Fail(at, "key " + Shown(va.GetName()) + ", then " + Shown(vb.GetName()));
    }
    if (va.GetKind() != vb.GetKind()) {
      Fail(at, "kind " + std::to_string(static_cast<int>(va.GetKind())) + ", then " +
                   std::to_string(static_cast<int>(vb.GetKind())));
    }
    if (Datum(va) != Datum(vb)) Fail(at, Datum(va) + ", then " + Datum(vb));
  }
}

// The children of `section` of one kind (value lists or sections), in slot
// order, empty slots left out.
std::vector<int> SlotsOfKind(const Section& section, bool lists) {
  std::vector<int> slots;
  for (int i = 1; i <= section.GetCount(); ++i) {
    // A list left without a value the file carries is not written.
    const bool isList = section.GetValueListAt(i).IsNull() == 0 &&
                        !CarriedValues(section.GetValueListAt(i)).empty();
    const bool isSection = section.GetSectionAt(i).IsNull() == 0;
    if (lists ? isList : isSection) slots.push_back(i);
  }
  return slots;
}

// " [name, name]" of the children in `slots`, for a report.
std::string Names(const Section& section, const std::vector<int>& slots) {
  std::string names = " [";
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (k != 0) names += ", ";
    names += Shown(section.GetAt(slots[k])->GetName());
  }
  return names + "]";
}

// Deep comparison of two section trees; aborts at the first difference.
// The file holds a section's value lists before its subsections, so each
// kind is compared in its own order.
void CompareSections(const Section& a, const Section& b, const std::string& where) {
  for (const bool lists : {true, false}) {
    const std::vector<int> slotsA = SlotsOfKind(a, lists);
    const std::vector<int> slotsB = SlotsOfKind(b, lists);
    const char* kind = lists ? " value lists" : " sections";
    if (slotsA.size() != slotsB.size()) {
      Fail(where, std::to_string(slotsA.size()) + kind + Names(a, slotsA) + ", then " +
                      std::to_string(slotsB.size()) + Names(b, slotsB));
    }
    for (std::size_t k = 0; k < slotsA.size(); ++k) {
      const NamedObject* ca = a.GetAt(slotsA[k]);
      const NamedObject* cb = b.GetAt(slotsB[k]);
      const std::string named = where + "/" + (ca->GetName() != nullptr ? ca->GetName() : "?");
      if (!SameText(ca->GetName(), cb->GetName())) {
        Fail(named, "name " + Shown(ca->GetName()) + ", then " + Shown(cb->GetName()));
      }
      if (lists) {
        CompareValues(a.GetValueListAt(slotsA[k]), b.GetValueListAt(slotsB[k]), named);
      } else {
        CompareSections(a.GetSectionAt(slotsA[k]), b.GetSectionAt(slotsB[k]), named);
      }
    }
  }
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || (size != 0 && std::fwrite(data, 1, size, file) != size)) {
    Fail(path, "cannot write the input file");
  }
  std::fclose(file);
}

}  // namespace
}  // namespace corvane

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  using namespace corvane;
  BuildConfigPlaceholders();
  gDirectory = fuzz_scratch::Make("corvane-config-fuzz");
  if (gDirectory.empty()) Fail("scratch", "no scratch directory");
  gPath = gDirectory + "/fuzz.cfg";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  WriteFile(gPath, data, size);

  Section first(kBoundToFile, gPath.c_str(), 0);
  if (first.Load() == 0) Fail("first load", "the file did not open");
  {
    Section* copy = first.Clone();
    if (copy == nullptr) Fail("clone", "no copy");
    CompareSections(first, *copy, "clone");
    delete copy;
  }
  if (first.Save() == 0) Fail("first save", "refused");
  const std::string saved = fuzz_scratch::ReadWholeFile(gPath);

  Section second(kBoundToFile, gPath.c_str(), 0);
  if (second.Load() == 0) Fail("second load", "the saved file did not open");
  if (second.IsReadWhole() == 0) Fail("second load", "the saved file did not read back whole");
  CompareSections(first, second, "tree");
  if (second.Save() == 0) Fail("second save", "refused");
  if (fuzz_scratch::ReadWholeFile(gPath) != saved) {
    Fail("second save", "the file differs from the first save");
  }
  return 0;
}
