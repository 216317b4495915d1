// Loading and saving sections through real configuration files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/testing/test_files.h"
#include "archive/text_archive.h"
#include "config/section.h"
#include "config/testing/example_file.h"
#include "config/testing/config_files.h"
#include "config/value.h"
#include "config/value_list.h"

namespace corvane {
namespace {

using testing_files::ReadWholeFile;
using testing_files::ScratchDir;
using testing_files::WriteWholeFile;

using testing_files::kExampleFile;

// The file `path` as a freshly loaded bound section.
struct Loaded {
  // Load runs once root is bound to the path. Its answer is 1 as soon as the file could be opened,
  // even when lines were passed over on the way, so a test that cares about losses has to ask
  // IsReadWhole as well.
  explicit Loaded(const std::string& path) : root(kBoundToFile, path.c_str(), 0) {
    result = root.Load();
  }
  Section root;
  int result;
};

// The first save writes a tree built by calls, the second a tree that came from the file. Both
// must give the same bytes, so the fixed text guards indentation, order and number format on both
// paths.
TEST(SectionFile, ExampleConfigurationIsWrittenByteForByte) {
  ScratchDir dir;
  std::string path = dir.File("redir.cfg");
  Section root(kBoundToFile, path.c_str(), 0);
  // AddSection answers the section it was called on, not the new child, hence the GetSection of
  // the same name after it. Without that step the values below would land in the root.
  Section& main = root.AddSection("MAIN").GetSection("MAIN");
  main.SetInt("Disable", 0);
  main.SetString("Log", "c:\\logs\\redir.log");
  main.SetString("E_AllDisabled", "c:\\web\\down.htm");
  Section& site = root.AddSection("REDIRLIST")
                      .GetSection("REDIRLIST")
                      .AddSection("shop.test")
                      .GetSection("shop.test");
  site.SetInt("Disable", 0);
  Section& mirror = site.AddSection("m1.test|8080").GetSection("m1.test|8080");
  mirror.SetInt("Disable", 0);
  mirror.SetInt("Weight", 5);
  mirror.SetInt("Responding", 1);
  ASSERT_EQ(root.Save(), 1);
  EXPECT_EQ(ReadWholeFile(path), kExampleFile);

  Loaded loaded(path);
  ASSERT_EQ(loaded.result, 1);
  // The different case in "redirlist" and "SHOP.TEST" is deliberate: names are found without
  // regard to case. The site lies at depth 2, where ReadOrKeep may have held it as raw lines, so
  // looking inside also checks that such lines are read when needed.
  Section& m1 =
      loaded.root.GetSection("redirlist").GetSection("SHOP.TEST").GetSection("m1.test|8080");
  EXPECT_EQ(m1.GetValueList("Weight").GetInt(), 5);
  EXPECT_STREQ(loaded.root.GetSection("MAIN").GetValueList("Log").GetString(),
               "c:\\logs\\redir.log");
  ASSERT_EQ(loaded.root.Save(), 1);
  EXPECT_EQ(ReadWholeFile(path), kExampleFile);
}

// The numbers follow the order of the setters above: 0 is the Disable of the general part and of
// the site, and the mirror's 0, 5, 1 are Disable, Weight and Responding.
TEST(SectionFile, FilesBuiltFromPartsAreTheWritersOwn) {
  // The tests' files built from parts lay out what the writer writes: the
  // example file, which the test above has the writer produce.
  EXPECT_EQ(testing_files::GeneralWith(0, "c:\\logs\\redir.log", "c:\\web\\down.htm") +
                testing_files::SiteList(testing_files::Site(
                    "shop.test", 0, testing_files::Mirror("m1.test|8080", 0, 5, 1))),
            kExampleFile);
}

// The two zeros come about differently. For the missing file stat fails, which LoadReporting lets
// pass, and the archive then does not open; the unbound section is turned away by the bound_ check
// before a file is touched.
TEST(SectionFile, LoadOfMissingFileOrUnboundSectionAnswersZero) {
  ScratchDir dir;
  Section root(kBoundToFile, dir.File("missing.cfg").c_str(), 0);
  root.AddSection("KEEP");
  EXPECT_EQ(root.Load(), 0);
  // A load adds to the tree and does not clear it first, and one that cannot open its file returns
  // before reading, so KEEP is still there.
  EXPECT_EQ(root.GetCount(), 1);
  Section unbound("name");
  EXPECT_EQ(unbound.Load(), 0);
  EXPECT_EQ(unbound.Save(), 0);
}

// With no line to read, ReadNested ends at once with kDataRanOut. That is not 0, and for the root
// it is the normal end, so an empty file counts as loaded.
TEST(SectionFile, LoadOfEmptyFileAddsNothing) {
  ScratchDir dir;
  WriteWholeFile(dir.File("empty.cfg"), "");
  Loaded loaded(dir.File("empty.cfg"));
  EXPECT_EQ(loaded.result, 1);
  EXPECT_EQ(loaded.root.GetCount(), 0);
}

// ReadNested runs for the root at depth 0, so a value line met there goes into the root. The end
// line of A ends just the nested call; the root's loop reads on and takes After.
TEST(SectionFile, ValueLineOutsideEveryNodeBelongsToTheRoot) {
  ScratchDir dir;
  WriteWholeFile(dir.File("a.cfg"), "(int)Top=7\n{ A:\n} A;\n(string)After=x\n");
  Loaded loaded(dir.File("a.cfg"));
  EXPECT_EQ(loaded.root.GetValueList("Top").GetInt(), 7);
  EXPECT_STREQ(loaded.root.GetValueList("After").GetString(), "x");
  EXPECT_EQ(loaded.root.GetSection("A").IsNull(), 0);
}

// KeyIsHeld answers false for a line without a key, so both Port values are added. "A" finds the
// value already held under "a", so the second Named line is dropped and the first value, 1, stays.
TEST(SectionFile, RepeatedListsCollectValuesAndRepeatedKeysAreDropped) {
  ScratchDir dir;
  WriteWholeFile(
      dir.File("a.cfg"),
      "{ N:\n    (int)Port=80\n    (int)Port=81\n    (int)Named[a]=1\n    (int)Named[A]=2\n} N;\n");
  Loaded loaded(dir.File("a.cfg"));
  ValueList& port = loaded.root.GetSection("N").GetValueList("Port");
  EXPECT_EQ(port.GetCount(), 2);
  EXPECT_EQ(port.GetInt(), 80);
  EXPECT_EQ(port.GetValue(2).GetInt(), 81);
  ValueList& named = loaded.root.GetSection("N").GetValueList("Named");
  EXPECT_EQ(named.GetCount(), 1);
  EXPECT_EQ(named.GetValue(1).GetInt(), 1);

  // Loading the same file again doubles the unnamed values only.
  ASSERT_EQ(loaded.root.Load(), 1);
  // The second load adds 80 and 81 once more, making 2 + 2 = 4, while Named[a] is now held already
  // and is dropped both times.
  EXPECT_EQ(loaded.root.GetSection("N").GetValueList("Port").GetCount(), 4);
  EXPECT_EQ(loaded.root.GetSection("N").GetValueList("Named").GetCount(), 1);
}

// Array lines are hexadecimal, with or without indentation and a leading zero: 0, A and FF become
// the bytes 0, 10 and 255.
TEST(SectionFile, ByteArraysLoadAsBytesValues) {
  ScratchDir dir;
  WriteWholeFile(
      dir.File("a.cfg"),
      "[ Blob:\n    0\n    A\n    FF\n] Blob;\n[ Keyed[k]:\n1\n] Keyed;\n[ Empty:\n] Empty;\n"
      "[ NoByte:\n; no byte here\n] NoByte;\n(int)After=1\n");
  Loaded loaded(dir.File("a.cfg"));
  ValueList& blob = loaded.root.GetValueList("Blob");
  ASSERT_EQ(blob.GetCount(), 1);
  EXPECT_EQ(blob.GetValue(1).GetKind(), ValueKind::Bytes);
  ASSERT_EQ(blob.GetBytesLength(), 3);
  EXPECT_EQ(std::vector<unsigned char>(blob.GetBytes(), blob.GetBytes() + 3),
            (std::vector<unsigned char>{0x00, 0x0A, 0xFF}));
  EXPECT_STREQ(loaded.root.GetValueList("Keyed").GetValue(1).GetName(), "k");
  // CountArrayItems answers 0 here, so ReadArray skips to the end line before AddToList could
  // create the list.
  EXPECT_EQ(loaded.root.GetValueList("Empty").IsNull(), 1);
  // Lines but no byte line: the array still gives a Bytes value, of length 0.
  ValueList& noByte = loaded.root.GetValueList("NoByte");
  ASSERT_EQ(noByte.GetCount(), 1);
  EXPECT_EQ(noByte.GetValue(1).GetKind(), ValueKind::Bytes);
  EXPECT_EQ(noByte.GetBytesLength(), 0);
  // This value is found only if the reader was left just after the end line of the last array, and
  // not inside it or beyond the next line.
  EXPECT_EQ(loaded.root.GetValueList("After").GetInt(), 1);
}

TEST(SectionFile, EveryKindRoundTrips) {
  ScratchDir dir;
  std::string path = dir.File("kinds.cfg");
  const unsigned char bytes[] = {0, 1, 0x7F, 0x80, 0xFF};
  Section root(kBoundToFile, path.c_str(), 0);
  Section& s = root.AddSection("S").GetSection("S");
  // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
  // would not give an int. Read back, its ten digits are too many for IsPlainInt, and
  // IsWholeNumber checks the range with strtoll instead.
  s.AddInt("I", -2147483647 - 1, nullptr);
  s.AddInt("I", 42, "key");
  // Floats are written with "%f", six digits after the point, so the values are chosen to survive
  // it: 1.5 becomes 1.500000 and -0.125 becomes -0.125000. A value such as 1e-7 would come back as
  // 0.
  s.AddFloat("F", 1.5f, nullptr);
  s.AddFloat("F", -0.125f, "k");
  // The blanks at both ends and the marks of the file's own syntax must come back unchanged, since
  // the text after the first "=" is taken as it stands.
  s.AddString("T", " spaced ; = [ ] : { text ", nullptr);
  s.AddString("T", "second", "k");
  s.AddDouble("D", 2.0 / 3, nullptr);
  s.AddDouble("D", 1e-300, "k");
  s.AddInt64("L", INT64_MIN, nullptr);
  s.AddInt64("L", INT64_MAX, "k");
  s.AddBytes("B", bytes, 5, nullptr);
  s.AddBytes("B", bytes, 2, "k");
  // A section that holds nothing is still written as a begin and an end line, so it exists again
  // after the load.
  s.AddSection("EmptyChild");
  root.AddInt("RootValue", 3, nullptr);
  ASSERT_EQ(root.Save(), 1);

  Loaded loaded(path);
  Section& t = loaded.root.GetSection("S");
  EXPECT_EQ(t.GetValueList("I").GetValue(1).GetInt(), -2147483647 - 1);
  EXPECT_EQ(t.GetValueList("I").GetValue(2).GetInt(), 42);
  EXPECT_STREQ(t.GetValueList("I").GetValue(2).GetName(), "key");
  EXPECT_EQ(t.GetValueList("F").GetValue(1).GetFloat(), 1.5f);
  EXPECT_EQ(t.GetValueList("F").GetValue(2).GetFloat(), -0.125f);
  EXPECT_STREQ(t.GetValueList("T").GetValue(1).GetString(), " spaced ; = [ ] : { text ");
  EXPECT_STREQ(t.GetValueList("T").GetValue(2).GetString(), "second");
  // The text form rounds 2.0 / 3, so the comparison is with the rounded decimal and not with the
  // value that was stored.
  EXPECT_EQ(t.GetValueList("D").GetValue(1).GetDouble(), 0.666667);
  EXPECT_EQ(t.GetValueList("D").GetValue(2).GetDouble(), 1e-300);
  EXPECT_EQ(t.GetValueList("L").GetValue(1).GetInt64(), INT64_MIN);
  EXPECT_EQ(t.GetValueList("L").GetValue(2).GetInt64(), INT64_MAX);
  const Value& b1 = t.GetValueList("B").GetValue(1);
  ASSERT_EQ(b1.GetBytesLength(), 5);
  EXPECT_EQ(std::vector<unsigned char>(b1.GetBytes(), b1.GetBytes() + 5),
            std::vector<unsigned char>(bytes, bytes + 5));
  EXPECT_STREQ(t.GetValueList("B").GetValue(2).GetName(), "k");
  EXPECT_EQ(t.GetValueList("B").GetValue(2).GetBytesLength(), 2);
  EXPECT_EQ(t.GetSection("EmptyChild").IsNull(), 0);
  EXPECT_EQ(loaded.root.GetValueList("RootValue").GetInt(), 3);

  // Saved again, the loaded tree gives the same file.
  std::string first = ReadWholeFile(path);
  ASSERT_EQ(loaded.root.Save(), 1);
  EXPECT_EQ(ReadWholeFile(path), first);
}

// The slots are A, X, B. WriteNested writes the lists in its first pass and the subsections in its
// second, which gives X, A, B. A tree read from a file with a list after a subsection would keep
// its slot order instead.
TEST(SectionFile, ValueListsComeBeforeSubsections) {
  ScratchDir dir;
  std::string path = dir.File("order.cfg");
  Section root(kBoundToFile, path.c_str(), 0);
  root.AddSection("A");
  root.SetInt("X", 1);
  root.AddSection("B");
  ASSERT_EQ(root.Save(), 1);
  EXPECT_EQ(ReadWholeFile(path), "(int)X=1\n{ A:\n} A;\n{ B:\n} B;\n");
}

// The archive reads an empty string's line as nothing; the section keeps
// it as an empty string all the same, so that a save writes it back.
TEST(SectionFile, EmptyStringIsKeptThroughSaveAndLoad) {
  ScratchDir dir;
  std::string path = dir.File("empty.cfg");
  Section root(kBoundToFile, path.c_str(), 0);
  root.SetString("Log", "");
  ASSERT_EQ(root.Save(), 1);
  EXPECT_EQ(ReadWholeFile(path), "(string)Log=\n");
  Loaded loaded(path);
  // The line reaches the default branch of ReadNested, where ReadEmptyString takes it in. It is
  // therefore not counted as passed over, and the file still counts as read whole.
  EXPECT_EQ(loaded.root.IsReadWhole(), 1);
  EXPECT_STREQ(loaded.root.GetValueList("Log").GetString(), "");
  ASSERT_EQ(loaded.root.Save(), 1);
  EXPECT_EQ(ReadWholeFile(path), "(string)Log=\n");
}

TEST(SectionFile, CrLfFileLoadsLikeLfFile) {
  ScratchDir dir;
  std::string crlf;
  for (const char* c = kExampleFile; *c; ++c)
    crlf += *c == '\n' ? std::string("\r\n") : std::string(1, *c);
  WriteWholeFile(dir.File("crlf.cfg"), crlf);
  Loaded loaded(dir.File("crlf.cfg"));
  ASSERT_EQ(loaded.result, 1);
  // The carriage return belongs to the line end and must not stick to the text of the value.
  EXPECT_STREQ(loaded.root.GetSection("MAIN").GetValueList("E_AllDisabled").GetString(),
               "c:\\web\\down.htm");
  // LoadReporting remembers the archive's line ends in crlfLines_, and SaveReporting hands them to
  // the new archive before anything is written.
  ASSERT_EQ(loaded.root.Save(), 1);
  EXPECT_EQ(ReadWholeFile(dir.File("crlf.cfg")), crlf);  // its lines end as they did
}

// Each refused item holds something that could break the layout: a line feed followed by a false
// end line, a "]" inside a key, or a ":" inside a node name. The expected file has the two
// harmless entries and nothing else.
TEST(SectionFile, HostileNamesAndTextsNeverChangeTheStructure) {
  ScratchDir dir;
  std::string path = dir.File("hostile.cfg");
  Section root(kBoundToFile, path.c_str(), 0);
  Section& main = root.AddSection("MAIN").GetSection("MAIN");
  main.SetString("Log", "c:\\log\n} MAIN;\n{ EVIL:");
  main.SetInt("Disable", 1);
  main.AddInt("Port", 1, "k]=x");
  // One byte more than the longest text allowed.
  main.SetString("Long", std::string(kMaxTextLength + 1, 'x').c_str());
  Section& bad = main.AddSection("a.test:8080").GetSection("a.test:8080");
  bad.SetInt("Inside", 1);
  bad.AddSection("Deeper");
  main.AddSection("x\n} MAIN;").GetSection("x\n} MAIN;").SetInt("Inside", 2);
  // Added after the refused subsections on purpose: if one of them had closed a node too many,
  // this section would no longer stand inside MAIN.
  main.AddSection("good|8080").GetSection("good|8080").SetInt("Weight", 3);
  ASSERT_EQ(root.Save(), 1);
  EXPECT_EQ(ReadWholeFile(path),
            testing_files::General(testing_files::IntLine(1, "Disable", 1) +
                                   testing_files::SectionText(
                                       1, "good|8080", testing_files::IntLine(2, "Weight", 3))));
  Loaded loaded(path);
  Section& back = loaded.root.GetSection("MAIN");
  // One entry in the root means that the text in Log did not open an EVIL node, and the two in
  // MAIN are Disable and good|8080.
  EXPECT_EQ(loaded.root.GetCount(), 1);
  EXPECT_EQ(back.GetCount(), 2);
  EXPECT_EQ(back.GetValueList("Disable").GetInt(), 1);
  EXPECT_EQ(back.GetSection("good|8080").GetValueList("Weight").GetInt(), 3);
}

// When BeginNode refuses the name, WriteChild skips the contents but still calls EndNode, which
// the archive pairs with the refused begin. If that call closed A instead, the end line of A would
// come from the wrong call and Z would be misplaced.
TEST(SectionFile, RefusedLastSubsectionLeavesItsParentBalanced) {
  ScratchDir dir;
  std::string path = dir.File("last.cfg");
  Section root(kBoundToFile, path.c_str(), 0);
  Section& a = root.AddSection("A").GetSection("A");
  a.AddSection("Good");
  a.AddSection("Bad:name").GetSection("Bad:name").SetInt("Inside", 1);
  root.AddSection("Z").GetSection("Z").SetInt("z", 1);
  ASSERT_EQ(root.Save(), 1);
  EXPECT_EQ(ReadWholeFile(path),
            "{ A:\n"
            "    { Good:\n"
            "    } Good;\n"
            "} A;\n"
            "{ Z:\n"
            "    (int)z=1\n"
            "} Z;\n");
}

TEST(SectionFile, FailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  ScratchDir dir;
  std::string path = dir.File("a.cfg");
  WriteWholeFile(path, kExampleFile);
  // The size limit and the ignored signal hold for a whole process, so the save runs in a child
  // and the other tests keep their own settings.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default the signal ends the process when the limit is passed. Ignored, the write fails
    // with an error instead, which Save has to notice.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    Section root(kBoundToFile, path.c_str(), 0);
    // The 200 lines come to about 3000 bytes, far beyond the limit of 100.
    for (int i = 0; i < 200; ++i) root.AddInt("Filler", i, nullptr);
    // _exit does not flush the stdio buffers copied by fork, so the parent's test output is not
    // printed twice. Status 0 stands for a save that answered 0.
    _exit(root.Save() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "Save must answer 0";
  EXPECT_EQ(ReadWholeFile(path), kExampleFile);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.cfg"});

  // A directory path through a regular file cannot be written at all.
  Section blocked(kBoundToFile, dir.File("a.cfg/inner.cfg").c_str(), 0);
  blocked.SetInt("X", 1);
  EXPECT_EQ(blocked.Save(), 0);
  EXPECT_EQ(ReadWholeFile(path), kExampleFile);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.cfg"});
}

TEST(SectionFile, SaveThroughASymbolicLinkKeepsTheLinkAndTheMode) {
  ScratchDir dir;
  std::string real = dir.File("real.cfg");
  std::string link = dir.File("link.cfg");
  WriteWholeFile(real, kExampleFile);
  // An unusual mode, so that a new file created with common default permissions would not match by
  // chance.
  ASSERT_EQ(chmod(real.c_str(), 0604), 0);
  // The link's target is relative and is resolved from the link's own directory, not from the
  // directory the test runs in.
  ASSERT_EQ(symlink("real.cfg", link.c_str()), 0);
  Loaded loaded(link);
  loaded.root.GetSection("MAIN").SetInt("Disable", 1);
  ASSERT_EQ(loaded.root.Save(), 1);
  struct stat info;
  // lstat looks at the link itself and stat below at the file behind it. A save that renamed its
  // new file over the link would leave a regular file here.
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_NE(ReadWholeFile(real).find("(int)Disable=1"), std::string::npos);
  EXPECT_EQ(dir.Entries().size(), 2u);
}

// ReadNested calls itself once for each level, so its depth must be bounded. Nodes beyond
// kMaxDepth are passed by SkipNode as one block, and After shows that the skip and the enclosing
// end lines still match up.
TEST(SectionFile, TensOfThousandsOfNestedNodesLoadWithoutExhaustingTheStack) {
  ScratchDir dir;
  const int kDepth = 40000;
  std::string content = "{ MAIN:\n    (int)Disable=1\n} MAIN;\n";
  for (int i = 0; i < kDepth; ++i) content += "{ n:\n";
  content += "(int)Deep=1\n";
  for (int i = 0; i < kDepth; ++i) content += "} n;\n";
  content += "(int)After=2\n";
  WriteWholeFile(dir.File("deep.cfg"), content);
  Loaded loaded(dir.File("deep.cfg"));
  ASSERT_EQ(loaded.result, 1);
  EXPECT_EQ(loaded.root.GetSection("MAIN").GetValueList("Disable").GetInt(), 1);
  EXPECT_EQ(loaded.root.GetValueList("After").GetInt(), 2);
  int depth = 0;
  // A section that is not found comes back as a null section, not as a null pointer, and that ends
  // the walk. Children are created at depths 0 to kMaxDepth - 1, so at most kMaxDepth of them
  // nest.
  for (Section* s = &loaded.root.GetSection("n"); s->IsNull() == 0; s = &s->GetSection("n"))
    ++depth;
  EXPECT_GT(depth, 0);
  EXPECT_LE(depth, Section::kMaxDepth);
  // The kept part saves as a balanced file that loads again.
  ASSERT_EQ(loaded.root.Save(), 1);
  Loaded again(dir.File("deep.cfg"));
  EXPECT_EQ(again.root.GetValueList("After").GetInt(), 2);
}

// Were just the begin line passed over, Lost would land in S, and the end line of Port would close
// S early, leaving Kept in the root.
TEST(SectionFile, NodeNamedLikeAValueListIsSkippedWhole) {
  ScratchDir dir;
  WriteWholeFile(dir.File("a.cfg"),
                 "{ S:\n    (int)Port=1\n    { Port:\n        (int)Lost=1\n    } Port;\n    "
                 "(int)Kept=2\n} S;\n"
                 "(int)Top=3\n");
  Loaded loaded(dir.File("a.cfg"));
  Section& s = loaded.root.GetSection("S");
  EXPECT_EQ(s.GetValueList("Kept").GetInt(), 2);
  EXPECT_EQ(s.GetValueList("Lost").IsNull(), 1);
  EXPECT_EQ(loaded.root.GetValueList("Lost").IsNull(), 1);
  EXPECT_EQ(loaded.root.GetValueList("Top").GetInt(), 3);
}

// A node that is skipped (its name is held by a value list, or it lies
// beyond the depth limit) and runs to the end of the file ends the load; the
// reader must not start over from the top and read everything again.
TEST(SectionFile, SkippedNodeWithoutEndLineEndsTheLoad) {
  std::string deep = "(int)Top=1\n";
  // The loop runs to kMaxDepth inclusive, which opens one node more than the limit, and the
  // innermost one is skipped.
  for (int i = 0; i <= Section::kMaxDepth; ++i) deep += "{ n:\n";
  // The first file meets the skip in the root, the second one level down, where kDataRanOut must
  // pass through S to stop the root too, and the third at the depth limit.
  const std::string files[] = {
      "(int)Top=1\n{ Top:\n    (int)Lost=2\n",
      "(int)Top=1\n{ S:\n    (int)Top=1\n    { Top:\n",
      deep,
  };
  for (const std::string& content : files) {
    ScratchDir dir;
    WriteWholeFile(dir.File("cut.cfg"), content);
    // SIGALRM ends the process by default, so an endless load fails after a minute instead of
    // hanging the run; alarm(0) cancels it once the load is back.
    alarm(60);  // a reader that starts over never ends
    Loaded loaded(dir.File("cut.cfg"));
    alarm(0);
    EXPECT_EQ(loaded.result, 1) << content;
    // A second round from the top would add the Top line again, so a count of 1 shows that the
    // file was read once.
    EXPECT_EQ(loaded.root.GetValueList("Top").GetCount(), 1) << content;
    EXPECT_EQ(loaded.root.GetValueList("Lost").IsNull(), 1) << content;
  }
}

// Names that the reader takes but the writer refuses (a node name with ":"
// taken over from the line before, a list name with "[", an array name
// with "="): what they name is not read, since a save would drop it, and
// the file counts as not read whole.
TEST(SectionFile, NamesTheWriterWouldRefuseAreNotRead) {
  // The three files take three paths: a node passed by SkipNode, a value line refused by
  // ReadValueLine, and an array that ReadArray skips to its end line. Kept follows each of them to
  // show that reading goes on in the right place.
  const std::string files[] = {
      "(int)a:b=1\n{ :\n    (int)Lost=1\n} a:b;\n(int)Kept=2\n",
      "(int)[x=1\n(int)Kept=2\n",
      "[ B=x:\nFF\n] B=x;\n(int)Kept=2\n",
  };
  for (const std::string& content : files) {
    ScratchDir dir;
    WriteWholeFile(dir.File("a.cfg"), content);
    Loaded loaded(dir.File("a.cfg"));
    EXPECT_EQ(loaded.root.IsReadWhole(), 0) << content;
    EXPECT_EQ(loaded.root.GetValueList("Kept").GetInt(), 2) << content;
    EXPECT_EQ(loaded.root.GetSection("a:b").IsNull(), 1) << content;
    EXPECT_EQ(loaded.root.GetValueList("Lost").IsNull(), 1) << content;
    EXPECT_EQ(loaded.root.GetValueList("[x").IsNull(), 1) << content;
    EXPECT_EQ(loaded.root.GetValueList("B=x").IsNull(), 1) << content;
  }
}

}  // namespace
}  // namespace corvane
