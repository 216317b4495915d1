// Requests that could be read two ways, through the real program: a JSON
// name given twice in any object of any write, and a dryRun given twice or
// empty, are refused naming what is ambiguous, and nothing changes.
#include <string>

#include "api/testing/api_test_client.h"

namespace corvane {
namespace testing_admin {
namespace {

class AmbiguousRequest : public Api {};

TEST_F(AmbiguousRequest, ANameGivenTwiceIsRefusedInEveryWrite) {
  const std::string path = UseConfig(kConfig);
  const std::string before = ReadWholeFile(path);
  const struct {
    const char* method;
    const char* resource;
    const char* query;
    std::string body;
    const char* field;
  } cases[] = {
      {"POST", "changes", "",
       "{\"operations\":[{\"op\":\"removeSite\",\"site\":\"shop.test\",\"site\":\"docs.test|8080/"
       "manual\"}]}",
       "site"},
      {"POST", "changes", "",
       "{\"operations\":[{\"op\":\"setGeneral\",\"disabled\":true,\"disabled\":false}]}",
       "disabled"},
      {"POST", "changes", "", "{\"operations\":[],\"operations\":[{\"op\":\"removeSite\"}]}",
       "operations"},
      {"PUT", "general", "",
       "{\"disabled\":false,\"logFile\":\"\",\"allDisabledPage\":\"\",\"logFile\":\"/x\"}",
       "logFile"},
      {"POST", "sites", "", "{\"url\":\"a.test\",\"url\":\"b.test\"}", "url"},
      {"PATCH", "site", "site=shop.test", "{\"disabled\":true,\"disabled\":false}", "disabled"},
  };
  for (const auto& c : cases) {
    const Answer answer = Write(c.method, c.resource, c.query, c.body, Tag());
    EXPECT_EQ(answer.Status(), 400) << c.body << ": " << answer.body;
    EXPECT_EQ(answer.Text("detail"), "The field " + std::string(c.field) + " is given twice!")
        << c.body;
    EXPECT_EQ(answer.Text("field"), c.field) << c.body;
  }
  EXPECT_EQ(ReadWholeFile(path), before);
}

// Only "true" and "false" are taken, once: a repeated or empty dryRun
// could mean either, and a save is not what a dry run may end in.
TEST_F(AmbiguousRequest, ADryRunGivenTwiceOrEmptyIsRefused) {
  const std::string path = UseConfig(kConfig);
  const std::string before = ReadWholeFile(path);
  const std::string batch = "{\"operations\":[{\"op\":\"addSite\",\"url\":\"new.test\"}]}";
  const struct {
    const char* query;
    const char* detail;
  } refused[] = {
      {"dryRun=false&dryRun=true", "dryRun is given more than once!"},
      {"dryRun=true&dryRun=true", "dryRun is given more than once!"},
      {"dryRun=", "dryRun must be true or false!"},
      {"dryRun", "dryRun must be true or false!"},
      {"dryRun=TRUE", "dryRun must be true or false!"},
  };
  for (const auto& c : refused) {
    const Answer answer = Write("POST", "changes", c.query, batch, Tag());
    EXPECT_EQ(answer.Status(), 400) << c.query << ": " << answer.body;
    EXPECT_EQ(answer.Text("detail"), c.detail) << c.query;
    EXPECT_EQ(answer.Text("field"), "dryRun") << c.query;
  }
  EXPECT_EQ(ReadWholeFile(path), before);
  const Answer dry = Write("POST", "changes", "dryRun=true", batch, Tag());
  EXPECT_EQ(dry.Status(), 200) << dry.body;
  EXPECT_EQ(ReadWholeFile(path), before);
  EXPECT_EQ(Write("POST", "changes", "dryRun=false", batch, Tag()).Status(), 200);
  EXPECT_NE(ReadWholeFile(path), before);
}

// A field cut at a zero byte would name something else than was sent: a
// version's whole file is not served for "0%00".
TEST_F(AmbiguousRequest, AReadWithAZeroByteServesNothing) {
  UseConfig(kConfig);
  ASSERT_EQ(Write("POST", "sites", "", "{\"url\":\"one.test\"}", Tag()).Status(), 201);
  const std::string served = Get("Action=HistoryFile&Version=0");
  EXPECT_NE(served.find(kConfig), std::string::npos) << served;
  const std::string refused = Get("Action=HistoryFile&Version=0%00");
  EXPECT_EQ(refused.find("REDIRLIST"), std::string::npos) << refused;
  EXPECT_NE(refused.find("\n\nThe field Version holds a zero byte, which no text may hold - "
                         "nothing is shown.\n"),
            std::string::npos)
      << refused;
  EXPECT_EQ(Call("history/0/file", "x=%00").Status(), 400);
}

}  // namespace
}  // namespace testing_admin
}  // namespace corvane
