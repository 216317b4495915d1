// A stored version whose bytes changed on the disk, through the real
// program: its digest no longer holds, and it is damaged on every view, the
// API's and the pages', never served, restored, undone or compared; a
// version written before digests is read as ever.
#include <string>

#include "api/testing/api_test_client.h"
#include "edit/messages.h"

namespace corvane {
namespace testing_admin {
namespace {

class DamagedVersion : public Api {
 protected:
  std::string VersionFile(int number) {
    char name[40];
    std::snprintf(name, sizeof name, "/%010d.version", number);
    return PathOf(".redir.cfg.history") + name;
  }

  // Changes one byte of the version's compressed content: within a text
  // the compressor left as it was when there is one, so that the version
  // would still decompress, to another configuration.
  void FlipContent(int number, const std::string& within) {
    std::string bytes = ReadWholeFile(VersionFile(number));
    const std::size_t header = bytes.find("\n\n");
    ASSERT_NE(header, std::string::npos);
    std::size_t at = bytes.find(within, header + 2);
    at = at != std::string::npos ? at : header + 2 + (bytes.size() - header - 2) / 2;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    WriteWholeFile(VersionFile(number), bytes);
  }

  std::string Damaged(int number) {
    char text[200];
    std::snprintf(text, sizeof text, kMsgVersionDamaged, std::to_string(number).c_str());
    return text;
  }
};

TEST_F(DamagedVersion, IsDamagedOnEveryViewAndNeverServed) {
  const std::string path = UseConfig(kConfig);
  ASSERT_EQ(Write("POST", "sites", "", "{\"url\":\"one.test\"}", Tag()).Status(), 201);
  ASSERT_EQ(Write("POST", "sites", "", "{\"url\":\"two.test\"}", Tag()).Status(), 201);
  // Version 0 is the file as it was, version 1 added one.test.
  EXPECT_NE(ReadWholeFile(VersionFile(1)).find("\nsha256 "), std::string::npos);
  FlipContent(1, "one.test");
  const std::string file = ReadWholeFile(path);

  const Answer served = Call("history/1/file");
  EXPECT_EQ(served.Status(), 404) << served.body;
  EXPECT_EQ(served.Text("detail"), Damaged(1));
  EXPECT_EQ(Call("history/1").Text("detail"), Damaged(1));
  const Answer list = Call("history");
  ASSERT_TRUE(list.json.IsObject()) << list.body;
  bool marked = false;
  for (const auto& version : list.json["versions"].GetArray()) {
    if (version["number"].GetInt() == 1) marked = version.HasMember("damaged");
  }
  EXPECT_TRUE(marked) << list.body;
  for (const char* change : {"history/1/restore", "history/1/undo", "history/2/undo"}) {
    const Answer refused = Write("POST", change, "", "", Tag());
    EXPECT_EQ(refused.Status(), 404) << change << ": " << refused.body;
    EXPECT_EQ(refused.Text("detail"), Damaged(1)) << change;
  }

  // The pages: the whole file, the version's page, its restore.
  const std::string whole = Get("Action=HistoryFile&Version=1");
  EXPECT_NE(whole.find("\n\n" + Damaged(1) + "\n"), std::string::npos) << whole;
  EXPECT_NE(Get("Action=HistoryVersion&Version=1").find(Damaged(1)), std::string::npos);
  EXPECT_NE(Get("Action=History").find(kMsgVersionDamagedMark), std::string::npos);
  Request restore;
  restore.query = "Action=DoRestore";
  restore.method = "POST";
  restore.body = "Version=1";
  restore.env = {"REMOTE_USER=alice"};
  EXPECT_NE(Run(restore).find(Damaged(1)), std::string::npos);
  EXPECT_EQ(ReadWholeFile(path), file);
}

// Files on disk from before the digest have no digest line: they are read,
// restored and compared as before.
TEST_F(DamagedVersion, AVersionWithoutADigestIsReadAsEver) {
  const std::string path = UseConfig(kConfig);
  ASSERT_EQ(Write("POST", "sites", "", "{\"url\":\"one.test\"}", Tag()).Status(), 201);
  std::string bytes = ReadWholeFile(VersionFile(0));
  const std::size_t line = bytes.find("\nsha256 ");
  ASSERT_NE(line, std::string::npos);
  bytes.erase(line, bytes.find('\n', line + 1) - line);
  WriteWholeFile(VersionFile(0), bytes);
  const Answer served = Call("history/0/file");
  EXPECT_EQ(served.Status(), 200) << served.body;
  EXPECT_EQ(served.body, kConfig);
  EXPECT_EQ(Write("POST", "history/0/restore", "", "", Tag()).Status(), 200);
  EXPECT_EQ(ReadWholeFile(path), kConfig);
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
