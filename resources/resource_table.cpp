#include "resources/resource_table.h"

#include "base/decimal.h"
#include "base/text_functions.h"
#include "resources/logo_gif.h"

namespace corvane {
namespace {

const ResourceBlock kResources[] = {
    {kLogoImageId, nullptr, kLogoGif, kLogoGifSize},
};

// The identifier spelled by "#digits", or -1 when `name` is not of that form
// or the number does not fit 16 bits.
long IdentifierOf(const char* name) {
  if (name[0] != '#' || name[1] == '\0') return -1;
  const DecimalRun id = ReadDecimal(name + 1, 0xFFFF);
  if (*id.end != '\0' || id.over) return -1;
  return static_cast<long>(id.value);
}

}  // namespace

const ResourceBlock* FindResource(std::uint16_t id) {
  for (const ResourceBlock& block : kResources) {
    if (block.id == id) return &block;
  }
  return nullptr;
}

const ResourceBlock* FindResource(const char* name) {
  if (name == nullptr || *name == '\0') return nullptr;
  const long id = IdentifierOf(name);
  if (id >= 0) return FindResource(static_cast<std::uint16_t>(id));
  for (const ResourceBlock& block : kResources) {
    if (block.name != nullptr && CompareNoCase(block.name, name) == 0) return &block;
  }
  return nullptr;
}

}  // namespace corvane
