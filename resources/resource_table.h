// The images compiled into the program, looked up by a 16-bit identifier or
// by a name. A name of "#" followed by decimal digits stands for the
// identifier it spells.
#ifndef CORVANE_RESOURCES_RESOURCE_TABLE_H_
#define CORVANE_RESOURCES_RESOURCE_TABLE_H_

#include <cstddef>
#include <cstdint>

namespace corvane {

// The logo shown in the title bar of every page.
constexpr std::uint16_t kLogoImageId = 103;

struct ResourceBlock {
  std::uint16_t id;
  const char* name;  // null when the block is known by its identifier only
  const unsigned char* data;
  std::size_t size;
};

// The block with identifier `id`, or null.
const ResourceBlock* FindResource(std::uint16_t id);
// The block named `name` (without regard to ASCII case), or, for "#digits"
// up to 65535, the block with that identifier; null when none.
const ResourceBlock* FindResource(const char* name);

}  // namespace corvane

#endif  // CORVANE_RESOURCES_RESOURCE_TABLE_H_
