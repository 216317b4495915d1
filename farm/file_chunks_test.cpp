/*
 * Cuts generated text with the chunker, then checks the pieces by putting them together again.
 * Each test feeds its text through Chunked, which drives a FileChunker from Take to Finish; Joined
 * unpacks the frames back into the text, and Names gives the digests for comparing two cuts. The
 * text depends on site numbers alone, so two calls with the same arguments give the same bytes and
 * their cuts can be compared.
 */
#include "farm/file_chunks.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvane {
namespace {

// A configuration-like text of `sites` sites, about 600 bytes each.
std::string SampleText(int sites, int from = 0) {
  // These three lines are 56 bytes (8 + 40 + 8); the edit test strips them by that number, so a
  // change here must change it there.
  std::string text = "{ MAIN:\n  (string)LogFile=/var/log/redirect.log\n} MAIN;\n";
  for (int i = from; i < from + sites; ++i) {
    const std::string name = "site" + std::to_string(i) + ".example";
    text += "{ " + name + ":\n  (int)Disable=0\n";
    for (int m = 0; m < 8; ++m) {
      text += "  { mirror" + std::to_string(m) + "." + name +
              ":\n    (int)Weight=" + std::to_string(1 + (i + m) % 10) + "\n  } mirror" +
              std::to_string(m) + ";\n";
    }
    text += "} " + name + ";\n";
  }
  return text;
}

// The file as the chunker cuts it, handed over in pieces of `piece` bytes.
ChunkedFile Chunked(const std::string& text, std::size_t piece,
                    const std::vector<std::string>& held = {}) {
  FileChunker chunker(held);
  // An empty text never enters the loop, so Finish is then called without a Take before it.
  for (std::size_t at = 0; at < text.size(); at += piece) {
    const std::size_t n = text.size() - at < piece ? text.size() - at : piece;
    chunker.Take(reinterpret_cast<const unsigned char*>(text.data()) + at, n);
  }
  ChunkedFile file;
  EXPECT_TRUE(chunker.Finish(&file));
  return file;
}

// The file the chunks make, each frame read as the farm's readers do; a
// chunk without a frame is one named before in the same file.
std::string Joined(const ChunkedFile& file) {
  std::map<std::string, std::string> seen;
  std::string text;
  for (const FileChunk& chunk : file.chunks) {
    // Relies on file order: the chunk that carries the frame comes before its repeats. A file cut
    // with names in `held` cannot be joined this way, since its held chunks have no frame at all.
    if (chunk.frame.empty()) {
      EXPECT_EQ(seen.count(chunk.digest), 1u) << "a chunk without a frame was named before";
      text += seen[chunk.digest];
      continue;
    }
    const unsigned long long size =
        ZSTD_getFrameContentSize(chunk.frame.data(), chunk.frame.size());
    // zstd's answers for an unknown size and for a bad frame are the two largest values of the
    // type, so this one test catches them too, before the size is used to allocate.
    if (size > ChunkCuts::kMaxChunk) {
      ADD_FAILURE() << "a chunk's frame does not say its size";
      return text;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // A failed decompression returns an error code that is a very large number, so comparing with
    // the size finds errors as well as short output.
    EXPECT_EQ(ZSTD_decompress(&bytes[0], bytes.size(), chunk.frame.data(), chunk.frame.size()),
              size);
    char hex[Sha256::kHexSize];
    Sha256::HexOf(bytes.data(), bytes.size(), hex);
    EXPECT_EQ(chunk.digest, hex) << "a chunk is named by its bytes";
    seen[chunk.digest] = bytes;
    text += bytes;
  }
  return text;
}

// Digests in file order, repeats included, so equal lists mean the same cuts and the same bytes.
std::vector<std::string> Names(const ChunkedFile& file) {
  std::vector<std::string> names;
  for (const FileChunk& chunk : file.chunks) names.push_back(chunk.digest);
  return names;
}

TEST(FileChunker, ChunksJoinToTheFileWhateverPiecesItIsWrittenIn) {
  const std::string text = SampleText(8000);
  char whole[Sha256::kHexSize];
  Sha256::HexOf(text.data(), text.size(), whole);
  const ChunkedFile reference = Chunked(text, text.size());
  // The text is over 4 MB and a chunk holds at most 768 KiB, so more than four chunks are certain.
  EXPECT_GT(reference.chunks.size(), 4u);
  for (std::size_t piece :
       {std::size_t{1}, std::size_t{37}, std::size_t{4096}, std::size_t{300000}}) {
    // One byte at a time runs on the first 600000 bytes only, which have other chunks than the
    // whole text; that case is therefore checked by joining and not against the reference. The
    // piece of 300000 is larger than the chunker's 256 KiB block, so a single Take has to split
    // it.
    const ChunkedFile file = piece == 1 ? Chunked(text.substr(0, 600000), 1) : Chunked(text, piece);
    if (piece == 1) {
      EXPECT_TRUE(Joined(file) == text.substr(0, 600000));
      continue;
    }
    EXPECT_EQ(file.digest, whole) << piece;
    EXPECT_EQ(file.size, static_cast<long long>(text.size()));
    EXPECT_EQ(Names(file), Names(reference))
        << "cuts do not depend on the pieces (" << piece << ")";
    EXPECT_TRUE(Joined(file) == text) << piece;
  }
}

TEST(FileChunker, AnEditChangesOnlyTheChunksAroundIt) {
  const std::string before = SampleText(8000);
  std::string after = before;
  // A site added in the middle, one weight changed near the end.
  const std::size_t middle = after.find("{ site4000.example:");
  // substr(56) drops the MAIN section, leaving just the one site; its number 90000 occurs nowhere
  // else in the text.
  after.insert(middle, SampleText(1, 90000).substr(56));
  // Old and new are both 14 characters, so this edit, in the last site, moves no byte after it.
  after.replace(after.rfind("(int)Disable=0"), 14, "(int)Disable=1");
  const ChunkedFile old = Chunked(before, 65536);
  const ChunkedFile next = Chunked(after, 65536, Names(old));
  const std::vector<std::string> oldNames = Names(old);
  const std::set<std::string> held(oldNames.begin(), oldNames.end());
  std::size_t changed = 0;
  for (const FileChunk& chunk : next.chunks) {
    if (held.count(chunk.digest) == 0) {
      ++changed;
      EXPECT_FALSE(chunk.frame.empty()) << "a new chunk travels";
    } else {
      EXPECT_TRUE(chunk.frame.empty()) << "a chunk the farm holds is not sent again";
    }
  }
  // The two edits lie about 2 MB apart, so they fall in different chunks: at least one new chunk
  // each, and at most two each when the following chunk changes as well.
  EXPECT_GE(changed, 2u);
  EXPECT_LE(changed, 4u) << "of " << next.chunks.size();
}

TEST(FileChunker, LinesTooLongAreCutAtTheLargestSizeAndARepeatedChunkTravelsOnce) {
  // Without a line end only the largest size can cut: two full chunks of 786432 equal bytes, then
  // the 5 left over, which Finish ends.
  const std::string text = std::string(2 * ChunkCuts::kMaxChunk + 5, 'x');
  const ChunkedFile file = Chunked(text, 100000);
  ASSERT_EQ(file.chunks.size(), 3u);
  EXPECT_EQ(file.chunks[0].digest, file.chunks[1].digest);
  EXPECT_TRUE(file.chunks[1].frame.empty());
  EXPECT_TRUE(Joined(file) == text);
  // Every window is 128 line ends and hashes alike, so either each candidate cuts or none does:
  // three chunks of 256 KiB or one of 768 KiB, with "tail" left for the last.
  const std::string lines = std::string(ChunkCuts::kMaxChunk, '\n') + "tail";
  EXPECT_TRUE(Joined(Chunked(lines, 100000)) == lines);
  const ChunkedFile empty = Chunked("", 1);
  EXPECT_TRUE(empty.chunks.empty());
  EXPECT_EQ(empty.size, 0);
}

}  // namespace
}  // namespace corvane
