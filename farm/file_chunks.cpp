#include "farm/file_chunks.h"

#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

namespace corvane {

namespace {

// The bytes are handed to the worker in blocks of this size.
constexpr std::size_t kBlock = 256 * 1024;

// A line end cuts when the top bits of its window's hash are zero: one in
// 4096 line ends past the smallest size, so a chunk of lines of some 40
// bytes ends about 160 KiB past it, and a full chunk is rare.
constexpr int kMarkBits = 12;

std::uint64_t WindowHash(const unsigned char* window) {
  std::uint64_t hash = 0x9e3779b97f4a7c15ULL;
  for (std::size_t at = 0; at < ChunkCuts::kWindow; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, window + at, 8);
    hash = (hash ^ word) * 0xff51afd7ed558ccdULL;
    hash ^= hash >> 29;
  }
  return hash;
}

}  // namespace

std::size_t ChunkCuts::Find(const unsigned char* chunk, std::size_t size, std::size_t from) {
  if (from < kMinChunk - 1) from = kMinChunk - 1;
  const std::size_t end = size < kMaxChunk ? size : kMaxChunk;
  while (from < end) {
    const void* found = std::memchr(chunk + from, '\n', end - from);
    if (found == nullptr) break;
    const std::size_t at =
        static_cast<std::size_t>(static_cast<const unsigned char*>(found) - chunk);
    if (WindowHash(chunk + at + 1 - kWindow) >> (64 - kMarkBits) == 0) return at + 1;
    from = at + 1;
  }
  return size < kMaxChunk ? 0 : kMaxChunk;
}

FileChunker::FileChunker(const std::vector<std::string>& held) : held_(held.begin(), held.end()) {
  chunk_.reserve(ChunkCuts::kMaxChunk + kBlock);
  staging_.reserve(kBlock);
  context_ = ZSTD_createCCtx();
  if (context_ == nullptr)
    failed_ = true;
  else
    ZSTD_CCtx_setParameter(static_cast<ZSTD_CCtx*>(context_), ZSTD_c_compressionLevel, 1);
  try {
    worker_ = std::thread(&FileChunker::Work, this);
    threaded_ = true;
  } catch (const std::system_error&) {
    threaded_ = false;
  }
}

FileChunker::~FileChunker() {
  if (threaded_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
    worker_.join();
  }
  ZSTD_freeCCtx(static_cast<ZSTD_CCtx*>(context_));
}

void FileChunker::Take(const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const std::size_t room = kBlock - staging_.size();
    const std::size_t take = size < room ? size : room;
    staging_.append(reinterpret_cast<const char*>(data), take);
    data += take;
    size -= take;
    if (staging_.size() == kBlock) Hand(&staging_);
  }
}

void FileChunker::Hand(std::string* block) {
  if (!threaded_) {
    Consume(reinterpret_cast<const unsigned char*>(block->data()), block->size());
    block->clear();
    return;
  }
  std::string next;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(*block));
    // A block the worker is done with, so that its memory is not faulted
    // in afresh.
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  ready_.notify_one();
  next.clear();
  if (next.capacity() < kBlock) next.reserve(kBlock);
  *block = std::move(next);
}

void FileChunker::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return;
    std::string block = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    Consume(reinterpret_cast<const unsigned char*>(block.data()), block.size());
    lock.lock();
    spare_.push_back(std::move(block));
  }
}

void FileChunker::Consume(const unsigned char* data, std::size_t size) {
  whole_.Update(data, size);
  size_ += static_cast<long long>(size);
  while (size > 0) {
    const std::size_t before = chunk_.size();
    const std::size_t room = ChunkCuts::kMaxChunk - before;
    const std::size_t take = size < room ? size : room;
    chunk_.append(reinterpret_cast<const char*>(data), take);
    // The line ends before `before` were judged when their bytes came.
    const std::size_t cut = ChunkCuts::Find(reinterpret_cast<const unsigned char*>(chunk_.data()),
                                            chunk_.size(), before);
    if (cut == 0) {
      data += take;
      size -= take;
      continue;
    }
    const std::size_t used = take - (chunk_.size() - cut);
    chunk_.resize(cut);
    EndChunk();
    data += used;
    size -= used;
  }
}

void FileChunker::EndChunk() {
  FileChunk chunk;
  char hex[Sha256::kHexSize];
  Sha256::HexOf(chunk_.data(), chunk_.size(), hex);
  chunk.digest = hex;
  if (held_.count(chunk.digest) == 0 && !failed_) {
    chunk.frame.resize(ZSTD_compressBound(chunk_.size()));
    const std::size_t made = ZSTD_compress2(static_cast<ZSTD_CCtx*>(context_), &chunk.frame[0],
                                            chunk.frame.size(), chunk_.data(), chunk_.size());
    if (ZSTD_isError(made)) {
      failed_ = true;
    } else {
      chunk.frame.resize(made);
      // Named once: a chunk that comes again in the same file is not sent
      // twice.
      held_.insert(chunk.digest);
    }
  }
  chunks_.push_back(std::move(chunk));
  chunk_.clear();
}

bool FileChunker::Finish(ChunkedFile* file) {
  if (!staging_.empty()) Hand(&staging_);
  if (threaded_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
    worker_.join();
    threaded_ = false;
  }
  // The last chunk (an empty file has none).
  if (!chunk_.empty()) EndChunk();
  char hex[Sha256::kHexSize];
  whole_.FinishHex(hex);
  file->digest = hex;
  file->size = size_;
  file->chunks = std::move(chunks_);
  chunks_.clear();
  return !failed_;
}

}  // namespace corvane
