// A file as the farm stores it: cut into chunks where its content says
// (after a line whose last bytes hash to a mark, between a smallest and a
// largest size), each chunk named by the SHA-256 of its bytes and kept as
// one zstd frame. Cuts depend on the bytes around them and not on where
// the file begins, so an edit changes the chunk it falls in (now and then
// the one after) and every other chunk keeps its bytes and its name: a
// change publishes only the chunks the farm does not hold yet.
#ifndef CORVANE_FARM_FILE_CHUNKS_H_
#define CORVANE_FARM_FILE_CHUNKS_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "farm/digest.h"

namespace corvane {

// Where a chunk of a file ends.
class ChunkCuts {
 public:
  // No cut before this size: a chunk is one request's worth of work.
  static constexpr std::size_t kMinChunk = 256 * 1024;
  // A chunk never grows past this, so that its frame (at worst a little
  // larger than its bytes) stays within etcd's request limit in base64.
  static constexpr std::size_t kMaxChunk = 768 * 1024;
  // The bytes before a line's end that decide whether a chunk ends there.
  static constexpr std::size_t kWindow = 128;

  // Where the chunk that starts at `chunk` ends, looking only at line ends
  // from `from` on: one past the line end that cuts it, kMaxChunk when it
  // is full, or 0 when the chunk (of `size` bytes so far) goes on.
  static std::size_t Find(const unsigned char* chunk, std::size_t size, std::size_t from);
};

struct FileChunk {
  // The SHA-256 of the chunk's bytes, in hexadecimal.
  std::string digest;
  // The chunk as one zstd frame; empty for a chunk the farm holds already.
  std::string frame;
};

struct ChunkedFile {
  std::string digest;  // the whole file's SHA-256
  long long size = 0;
  std::vector<FileChunk> chunks;
};

// Takes a file's bytes in order while they are written, and cuts, names
// and compresses them on a thread of its own (in the caller's when none
// can be started), so that a save of a large file pays for little of it.
class FileChunker {
 public:
  // Chunks named in `held` are not compressed: the farm has them.
  explicit FileChunker(const std::vector<std::string>& held);
  ~FileChunker();
  FileChunker(const FileChunker&) = delete;
  FileChunker& operator=(const FileChunker&) = delete;

  void Take(const unsigned char* data, std::size_t size);
  // Waits for the last chunk; false when one could not be compressed.
  bool Finish(ChunkedFile* file);

 private:
  void Hand(std::string* block);
  void Work();
  void Consume(const unsigned char* data, std::size_t size);
  void EndChunk();

  std::set<std::string> held_;
  Sha256 whole_;
  long long size_ = 0;
  std::string chunk_;
  std::vector<FileChunk> chunks_;
  bool failed_ = false;
  void* context_ = nullptr;  // zstd's compression context

  // The bytes not handed to the worker yet.
  std::string staging_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> queue_;
  std::vector<std::string> spare_;
  bool closed_ = false;
  std::thread worker_;
  bool threaded_ = false;
};

}  // namespace corvane

#endif  // CORVANE_FARM_FILE_CHUNKS_H_
