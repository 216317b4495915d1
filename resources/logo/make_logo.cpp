// Draws the program's logo, an animated 88 by 31 GIF (a dark blue banner
// with light stripes that move once behind the letters CORVANE), and writes
// it as a C++ source file holding the bytes, so that the build compiles the
// image into the program. Usage: make_logo <out.cpp> [<out.gif>]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <vector>

namespace {

constexpr int kWidth = 88;
constexpr int kHeight = 31;
constexpr int kFrames = 4;
constexpr int kDelay = 20;  // hundredths of a second per frame

// Colour indices into the four-entry palette.
enum Colour : std::uint8_t { kBackground, kStripe, kBorder, kLetter };
constexpr std::uint8_t kPalette[4][3] = {
    {0x00, 0x10, 0x50}, {0x18, 0x30, 0x90}, {0x70, 0x90, 0xE0}, {0xFF, 0xFF, 0xFF}};

// 5 by 7 glyphs of the letters, one row per byte, bit 4 leftmost.
struct Glyph {
  char letter;
  std::uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
};
constexpr char kText[] = "CORVANE";
constexpr int kScale = 2;
constexpr int kGap = 2;

const Glyph* FindGlyph(char letter) {
  for (const Glyph& g : kGlyphs) {
    if (g.letter == letter) return &g;
  }
  return nullptr;
}

// The letter mask of the banner: true where a letter pixel lies.
std::vector<bool> LetterMask() {
  std::vector<bool> mask(kWidth * kHeight, false);
  const int count = static_cast<int>(sizeof(kText)) - 1;
  const int textWidth = count * (5 * kScale + kGap) - kGap;
  const int left = (kWidth - textWidth) / 2;
  const int top = (kHeight - 7 * kScale) / 2;
  for (int i = 0; i < count; ++i) {
    const Glyph* glyph = FindGlyph(kText[i]);
    if (glyph == nullptr) continue;
    const int x0 = left + i * (5 * kScale + kGap);
    for (int row = 0; row < 7 * kScale; ++row) {
      for (int col = 0; col < 5 * kScale; ++col) {
        if (glyph->rows[row / kScale] & (0x10 >> (col / kScale))) {
          mask[(top + row) * kWidth + x0 + col] = true;
        }
      }
    }
  }
  return mask;
}

std::vector<std::uint8_t> DrawFrame(const std::vector<bool>& letters, int frame) {
  std::vector<std::uint8_t> pixels(kWidth * kHeight, kBackground);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t& p = pixels[y * kWidth + x];
      const bool edge = x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1;
      if (edge) {
        p = kBorder;
      } else if (letters[y * kWidth + x]) {
        p = kLetter;
      } else if (letters[(y - 1) * kWidth + x - 1]) {
        p = kBackground;  // shadow below and right of each letter
      } else if ((x + y + 2 * frame) % 8 < 2) {
        p = kStripe;
      }
    }
  }
  return pixels;
}

// Packs variable-width codes least significant bit first.
class BitWriter {
 public:
  void Put(int code, int width) {
    for (int i = 0; i < width; ++i) {
      if (code & (1 << i)) current_ |= static_cast<std::uint8_t>(1 << used_);
      if (++used_ == 8) Flush();
    }
  }
  std::vector<std::uint8_t> Finish() {
    if (used_ != 0) Flush();
    return bytes_;
  }

 private:
  void Flush() {
    bytes_.push_back(current_);
    current_ = 0;
    used_ = 0;
  }
  std::vector<std::uint8_t> bytes_;
  std::uint8_t current_ = 0;
  int used_ = 0;
};

// GIF's variant of LZW for a two-bit palette.
std::vector<std::uint8_t> CompressLzw(const std::vector<std::uint8_t>& pixels, int minCodeSize) {
  const int clear = 1 << minCodeSize;
  const int end = clear + 1;
  const int alphabet = clear;
  std::vector<int> child(4096 * alphabet, -1);  // (prefix code, byte) -> code
  int next = end + 1;
  int width = minCodeSize + 1;
  BitWriter out;
  out.Put(clear, width);
  int prefix = pixels[0];
  for (std::size_t i = 1; i < pixels.size(); ++i) {
    const int c = pixels[i];
    const int known = child[prefix * alphabet + c];
    if (known >= 0) {
      prefix = known;
      continue;
    }
    out.Put(prefix, width);
    if (next < 4095) {
      child[prefix * alphabet + c] = next++;
      if (next > (1 << width) && width < 12) ++width;
    } else {
      // Full table: start afresh so that every decoder keeps up.
      out.Put(clear, width);
      std::fill(child.begin(), child.end(), -1);
      next = end + 1;
      width = minCodeSize + 1;
    }
    prefix = c;
  }
  out.Put(prefix, width);
  out.Put(end, width);
  return out.Finish();
}

void Put16(std::vector<std::uint8_t>& gif, int value) {
  gif.push_back(static_cast<std::uint8_t>(value & 0xFF));
  gif.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void PutBytes(std::vector<std::uint8_t>& gif, std::initializer_list<int> bytes) {
  for (int b : bytes) gif.push_back(static_cast<std::uint8_t>(b));
}

std::vector<std::uint8_t> MakeGif() {
  std::vector<std::uint8_t> gif;
  for (char c : {'G', 'I', 'F', '8', '9', 'a'}) gif.push_back(static_cast<std::uint8_t>(c));
  Put16(gif, kWidth);
  Put16(gif, kHeight);
  PutBytes(gif, {0x81, 0, 0});  // global palette of 4 colours (2 bits), no aspect
  for (const auto& rgb : kPalette) PutBytes(gif, {rgb[0], rgb[1], rgb[2]});
  // No loop block: the frames play once and the last one stays. Moving
  // pictures that do not stop distract; and a loop count of 1 would not
  // do, since browsers take it as one repeat after the first round.
  const std::vector<bool> letters = LetterMask();
  for (int frame = 0; frame < kFrames; ++frame) {
    PutBytes(gif, {0x21, 0xF9, 4, 0x04});  // graphic control: keep frame
    Put16(gif, kDelay);
    PutBytes(gif, {0, 0});
    PutBytes(gif, {0x2C});
    Put16(gif, 0);
    Put16(gif, 0);
    Put16(gif, kWidth);
    Put16(gif, kHeight);
    PutBytes(gif, {0});  // no local palette, not interlaced
    const int minCodeSize = 2;
    gif.push_back(minCodeSize);
    const std::vector<std::uint8_t> data = CompressLzw(DrawFrame(letters, frame), minCodeSize);
    for (std::size_t at = 0; at < data.size(); at += 255) {
      const std::size_t n = data.size() - at < 255 ? data.size() - at : 255;
      gif.push_back(static_cast<std::uint8_t>(n));
      gif.insert(gif.end(), data.begin() + at, data.begin() + at + n);
    }
    gif.push_back(0);
  }
  gif.push_back(0x3B);
  return gif;
}

bool WriteSource(const char* path, const std::vector<std::uint8_t>& gif) {
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) return false;
  std::fprintf(f,
               "// Generated by make_logo: the program's logo, %d by %d pixels. Do not edit.\n"
               "#include \"resources/logo_gif.h\"\n\n"
               "namespace corvane {\n\n"
               "extern const unsigned char kLogoGif[] = {\n",
               kWidth, kHeight);
  for (std::size_t i = 0; i < gif.size(); ++i) {
    std::fprintf(f, "%s0x%02X,%s", i % 16 == 0 ? "    " : " ", gif[i],
                 i % 16 == 15 || i + 1 == gif.size() ? "\n" : "");
  }
  std::fprintf(f, "};\nextern const std::size_t kLogoGifSize = %zu;\n\n}  // namespace corvane\n",
               gif.size());
  return std::fclose(f) == 0;
}

bool WriteGif(const char* path, const std::vector<std::uint8_t>& gif) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(gif.data(), 1, gif.size(), f) == gif.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_logo <out.cpp> [<out.gif>]\n");
    return 2;
  }
  const std::vector<std::uint8_t> gif = MakeGif();
  if (!WriteSource(argv[1], gif)) {
    std::fprintf(stderr, "make_logo: cannot write %s\n", argv[1]);
    return 1;
  }
  if (argc > 2 && !WriteGif(argv[2], gif)) {
    std::fprintf(stderr, "make_logo: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
