/*
 * Checks the lookup of embedded resources by number and by "#number" text, then reads the logo
 * found that way byte by byte as a GIF. GifReader walks the container with one cursor, so the
 * reads in the logo test have to follow the order of the format. The image data it collects goes
 * to DecodeLzw, whose pixel indexes are checked against the picture's size and its palette.
 */
#include "resources/resource_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(ResourceTable, LookupByIdentifierAndName) {
  const ResourceBlock* logo = FindResource(kLogoImageId);
  ASSERT_NE(logo, nullptr);
  // A name is "#" and a decimal number: "#0103" still finds 103, while "#65639" (65536 + 103) has
  // to fail rather than wrap to 103 in 16 bits.
  const struct {
    const char* name;
    const ResourceBlock* block;
  } cases[] = {
      {"#103", logo},    {"#0103", logo},     {"#104", nullptr},  {"#", nullptr},
      {"#10a", nullptr}, {"#65639", nullptr}, {"#-103", nullptr}, {"103", nullptr},
      {"logo", nullptr}, {"", nullptr},       {nullptr, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindResource(c.name), c.block) << (c.name ? c.name : "(null)");
  }
  EXPECT_EQ(FindResource(static_cast<std::uint16_t>(0)), nullptr);
  EXPECT_EQ(FindResource(static_cast<std::uint16_t>(104)), nullptr);
}

// A small GIF reader: enough to prove that every frame of the logo decodes
// to a full picture with the colours of its palette.
class GifReader {
 public:
  GifReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

  int Byte() { return at_ < size_ ? data_[at_++] : -1; }
  int Word() {
    // The low byte is read in a statement of its own because the operands of | have no fixed
    // order.
    const int low = Byte();
    return low | (Byte() << 8);
  }
  // The data sub-blocks from here to the block terminator.
  std::vector<std::uint8_t> SubBlocks() {
    std::vector<std::uint8_t> bytes;
    // Ends at the zero length byte, or at -1 when the data runs out.
    for (int n = Byte(); n > 0; n = Byte()) {
      for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(Byte()));
    }
    return bytes;
  }
  bool AtEnd() const { return at_ == size_; }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Decodes GIF LZW data; an empty result on a malformed stream.
std::vector<int> DecodeLzw(const std::vector<std::uint8_t>& data, int minCodeSize) {
  const int clear = 1 << minCodeSize;
  const int end = clear + 1;
  std::vector<std::vector<int>> table;
  auto reset = [&] {
    table.clear();
    for (int i = 0; i < clear + 2; ++i)
      table.push_back(i < clear ? std::vector<int>{i} : std::vector<int>{});
  };
  reset();
  int width = minCodeSize + 1;
  std::size_t bit = 0;
  int previous = -1;
  std::vector<int> out;
  for (;;) {
    int code = 0;
    // Codes are packed from the lowest bit up and may cross byte borders.
    for (int i = 0; i < width; ++i, ++bit) {
      if (bit / 8 >= data.size()) return {};
      code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
    }
    if (code == clear) {
      reset();
      width = minCodeSize + 1;
      previous = -1;
      continue;
    }
    if (code == end) return out;
    std::vector<int> entry;
    if (code < static_cast<int>(table.size())) {
      entry = table[code];
    } else if (code == static_cast<int>(table.size()) && previous >= 0) {
      // The code names the entry about to be added: the previous string plus its own first pixel.
      entry = table[previous];
      entry.push_back(table[previous][0]);
    } else {
      return {};
    }
    if (previous >= 0 && table.size() < 4096) {
      std::vector<int> added = table[previous];
      added.push_back(entry[0]);
      table.push_back(added);
    }
    // With minCodeSize 2 the table starts at 6 entries and codes at 3 bits; the entry that makes
    // it 8 long moves reading to 4 bits. 12 bits is the limit.
    if (static_cast<int>(table.size()) >= (1 << width) && width < 12) ++width;
    out.insert(out.end(), entry.begin(), entry.end());
    previous = code;
  }
}

TEST(Logo, IsAnAnimatedGifOf88By31ThatDecodes) {
  const ResourceBlock* logo = FindResource(kLogoImageId);
  ASSERT_NE(logo, nullptr);
  GifReader gif(logo->data, logo->size);
  std::string signature;
  for (int i = 0; i < 6; ++i) signature += static_cast<char>(gif.Byte());
  EXPECT_EQ(signature, "GIF89a");
  EXPECT_EQ(gif.Word(), 88);
  EXPECT_EQ(gif.Word(), 31);
  const int flags = gif.Byte();
  ASSERT_TRUE(flags & 0x80) << "global palette";
  // The low three bits n give 2^(n+1) colours, so 7 gives 256; each takes three bytes, skipped
  // below after two header bytes.
  const int colours = 2 << (flags & 7);
  gif.Byte();
  gif.Byte();
  for (int i = 0; i < colours * 3; ++i) gif.Byte();

  int frames = 0;
  for (int kind = gif.Byte(); kind != 0x3B; kind = gif.Byte()) {
    ASSERT_NE(kind, -1) << "trailer missing";
    if (kind == 0x21) {
      const int label = gif.Byte();
      gif.SubBlocks();
      // An application block with a loop count makes browsers repeat the
      // frames (a count of 1 is one repeat); without one they play once.
      EXPECT_NE(label, 0xFF) << "application block (a loop count?) in the logo";
      continue;
    }
    ASSERT_EQ(kind, 0x2C) << "unknown block";
    EXPECT_EQ(gif.Word(), 0);
    EXPECT_EQ(gif.Word(), 0);
    EXPECT_EQ(gif.Word(), 88);
    EXPECT_EQ(gif.Word(), 31);
    EXPECT_EQ(gif.Byte() & 0x80, 0) << "no local palette";
    const int minCodeSize = gif.Byte();
    const std::vector<int> pixels = DecodeLzw(gif.SubBlocks(), minCodeSize);
    // 88 by 31 is 2728 indexes; a malformed stream comes back empty and stops here.
    ASSERT_EQ(pixels.size(), 88u * 31u) << "frame " << frames;
    for (int p : pixels) ASSERT_LT(p, colours);
    ++frames;
  }
  EXPECT_GE(frames, 1);
  EXPECT_TRUE(gif.AtEnd());
}

}  // namespace
}  // namespace corvane
