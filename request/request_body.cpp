/*
 * Keeps the last request body in one heap block described by the file-wide variables.
 * ReadRequestBody drops the old body, then either grows a buffer as bytes arrive or discards a
 * body too large to keep, and gState tells how it ended. A pointer from RequestBodyData is
 * therefore good only until the next read.
 */
#include "request/request_body.h"

#include <cstdlib>
#include <cstring>

#include "base/text_functions.h"
#include "request/request_reader.h"

namespace corvane {
namespace {

// Bytes are taken in blocks of this size; the kept body starts at one
// block and doubles.
constexpr std::size_t kBlock = 64 * 1024;

char* gData = nullptr;
std::size_t gSize = 0;
BodyState gState = BodyState::kWhole;

void Forget() {
  ReleaseText(gData);
  gData = nullptr;
  gSize = 0;
  gState = BodyState::kWhole;
}

// Reads and drops up to `left` bytes of `stream`.
void Discard(std::FILE* stream, std::size_t left) {
  static char scratch[kBlock];
  while (left > 0) {
    const std::size_t got = std::fread(scratch, 1, left < kBlock ? left : kBlock, stream);
    if (got == 0) return;
    left -= got;
  }
}

}  // namespace

void ReadRequestBody(std::FILE* stream, int announced) {
  Forget();
  if (announced <= 0 || stream == nullptr) return;
  const std::size_t length = static_cast<std::size_t>(announced);
  if (announced > kMostRequestBody) {
    Discard(stream, length);
    gState = BodyState::kTooLarge;
    return;
  }
  std::size_t capacity = 0;
  while (gSize < length) {
    if (gSize == capacity) {
      std::size_t grown = capacity == 0 ? kBlock : capacity * 2;
      // The last step stops at the announced length: for 200000 bytes the capacity goes 65536,
      // 131072, 200000.
      if (grown > length) grown = length;
      char* larger = AllocateText(grown);
      if (larger == nullptr) {
        // The order matters: the bytes still to drop are counted from gSize, which Forget sets to
        // 0, and Forget also resets gState, so kNoMemory is set last.
        Discard(stream, length - gSize);
        Forget();
        gState = BodyState::kNoMemory;
        return;
      }
      if (gSize > 0) std::memcpy(larger, gData, gSize);
      ReleaseText(gData);
      gData = larger;
      capacity = grown;
    }
    const std::size_t got = std::fread(gData + gSize, 1, capacity - gSize, stream);
    if (got == 0) {
      gState = BodyState::kCut;
      return;
    }
    gSize += got;
  }
}

void ReadRequestBody() {
  ReadRequestBody(stdin, ParseContentLength(std::getenv("CONTENT_LENGTH")));
}

const char* RequestBodyData() { return gData != nullptr ? gData : ""; }

std::size_t RequestBodySize() { return gSize; }

BodyState RequestBodyState() { return gState; }

}  // namespace corvane
