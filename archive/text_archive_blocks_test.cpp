// The reader takes the file in large blocks: lines, carriage returns and
// overlong lines that straddle a block's end must read as anywhere else,
// and the positions that node searches return to must stay exact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/testing/test_files.h"
#include "archive/text_archive.h"
#include "archive/text_format.h"

namespace corvane {
namespace {

using testing_files::ScratchDir;
using testing_files::WriteWholeFile;

// What CurrentLine must show for each line of `content`: the bytes before
// the line feed with one carriage return in front of it dropped, the line
// feed kept; an overlong line cut to its first part without a line feed.
std::vector<std::string> ExpectedLines(const std::string& content) {
  const std::size_t keep = kMaxLineLength - 1;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t end = content.find('\n', start);
    const bool lineFeed = end != std::string::npos;
    std::string line = content.substr(start, (lineFeed ? end : content.size()) - start);
    if (lineFeed && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > keep) {
      line.resize(keep);
    } else if (lineFeed) {
      line += '\n';
    }
    lines.push_back(line);
    start = lineFeed ? end + 1 : content.size();
  }
  return lines;
}

// Lines of every length around the block size, CR LF ends among them, one
// carriage return just before and one just after each block boundary.
std::string StraddlingContent() {
  std::string content;
  int i = 0;
  while (content.size() < 5 * 64 * 1024) {
    const std::size_t boundary = (content.size() / (64 * 1024) + 1) * 64 * 1024;
    if (boundary - content.size() < 40 && i % 2 == 0) {
      // Put "\r\n" (or a lone "\r") exactly across the boundary.
      content.append(boundary - content.size() - 1, 'x');
      content += i % 4 == 0 ? "\r\n" : "\rtail\n";
    } else if (i % 97 == 0) {
      content += "(string)Long=" + std::string(1500 + i % 300, 'y') + "\n";  // overlong
    } else {
      content +=
          "(int)Line" + std::to_string(i) + "=" + std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
    }
    ++i;
  }
  content += "(int)Last=1";  // no line feed at the end
  return content;
}

TEST(TextArchiveBlocks, LinesAcrossBlockBoundariesReadAsAnywhereElse) {
  ScratchDir dir;
  const std::string content = StraddlingContent();
  WriteWholeFile(dir.File("in.cfg"), content);
  TextArchive archive(dir.File("in.cfg").c_str(), 0);
  const std::vector<std::string> expected = ExpectedLines(content);
  std::size_t n = 0;
  while (archive.ReadLine()) {
    ASSERT_LT(n, expected.size());
    ASSERT_EQ(archive.CurrentLine(), expected[n]) << "line " << n;
    const bool overlong = expected[n].empty() || expected[n].back() != '\n';
    if (overlong && n + 1 < expected.size()) {
      EXPECT_EQ(archive.NextToken(), TokenNone) << "line " << n;
    }
    ++n;
  }
  EXPECT_EQ(n, expected.size());
  EXPECT_EQ(archive.ReadLine(), 0);
}

TEST(TextArchiveBlocks, SearchesReturnToExactPositionsBeyondTheFirstBlock) {
  // Nodes far into the file: a failed search inside one must put the reader
  // back at the start of its contents, and an array count must not move it.
  std::string content;
  for (int site = 0; site < 3000; ++site) {
    const std::string name = "site" + std::to_string(site);
    content += "{ " + name + ":\n    (int)Disable=" + std::to_string(site % 2) +
               "\n    [ Blob:\n        1\n        2\n    ] Blob;\n} " + name + ";\n";
  }
  ASSERT_GT(content.size(), 2u * 64 * 1024);
  ScratchDir dir;
  WriteWholeFile(dir.File("in.cfg"), content);
  TextArchive archive(dir.File("in.cfg").c_str(), 0);
  const struct {
    const char* path;
    int disable;
  } cases[] = {{"site2999", 1}, {"site1500", 0}, {"site7", 1}};
  for (const auto& c : cases) {
    const char* path = c.path;
    ASSERT_EQ(archive.Navigate(path), 1) << path;
    EXPECT_EQ(archive.FindNode("absent"), 0) << path;
    ASSERT_EQ(archive.ReadLine(), 1);
    EXPECT_EQ(archive.NextToken(), TokenInt) << path;
    ASSERT_EQ(archive.ReadLine(), 1);
    ASSERT_EQ(archive.NextToken(), TokenArrayBegin) << path;
    EXPECT_EQ(archive.CountArrayItems(), 2) << path;
    ASSERT_EQ(archive.ReadLine(), 1);
    EXPECT_STREQ(archive.CurrentLine(), "        1\n") << path;
    EXPECT_EQ(archive.RestartNode(), 1);
    ASSERT_EQ(archive.ReadLine(), 1);
    EXPECT_EQ(archive.NextToken(), TokenInt) << path;
    EXPECT_EQ(archive.CurrentInt(), c.disable) << path;
  }
}

}  // namespace
}  // namespace corvane
