/*
 * Both lookups end in WriteBlock, which empties the shared response buffer, closes it to page
 * text, and appends headers, a blank line and the image. Nothing is sent here; the bytes wait for
 * FlushOutput. A failed lookup still yields a complete response.
 */
#include "request/image_writer.h"

#include <cstdio>

#include "request/output.h"
#include "request/response_headers.h"
#include "resources/resource_table.h"

namespace corvane {
namespace {

// Content type word and announced length for the data's first bytes.
struct ImageKind {
  const char* word;
  // When false, a length of 0 is announced and the data is left out.
  bool recognised;
};

ImageKind Classify(const unsigned char* data, std::size_t size) {
  // Past the end this gives -1, which equals no byte value, so short data needs no length check.
  const auto at = [&](std::size_t i) { return i < size ? data[i] : -1; };
  if (at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF) return {"jpeg", true};
  if (at(0) == 'G' && at(1) == 'I' && at(2) == 'F') return {"gif", true};
  if (at(0) == 'B' && at(1) == 'M') return {"bmp", true};
  return {"jpeg", false};
}

int WriteBlock(const ResourceBlock* block) {
  // Must come before the first WriteBytes, because it discards what is buffered.
  BeginRawResponse();
  if (block == nullptr) {
    // No body byte: the announced length must be exactly what follows.
    const char kMissing[] = "Content-Type: image/gif\nContent-Length: 0\n";
    WriteBytes(kMissing, sizeof kMissing - 1);
    WriteBytes(kProtectiveHeaders, sizeof kProtectiveHeaders - 1);
    WriteBytes("\n", 1);
    return 0;
  }
  const ImageKind kind = Classify(block->data, block->size);
  const std::size_t length = kind.recognised ? block->size : 0;
  char header[128];
  const int n = std::snprintf(header, sizeof header,
                              "Content-Type: image/%s\nContent-Length: %zu\n", kind.word, length);
  WriteBytes(header, static_cast<std::size_t>(n));
  WriteBytes(kProtectiveHeaders, sizeof kProtectiveHeaders - 1);
  WriteBytes("\n", 1);
  WriteBytes(block->data, length);
  return length > 0 ? 1 : 0;
}

}  // namespace

int WriteResourceImage(std::uint16_t id) { return WriteBlock(FindResource(id)); }

int WriteResourceImage(const char* name) { return WriteBlock(FindResource(name)); }

}  // namespace corvane
