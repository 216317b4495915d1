// Saving and reading back a configuration file of sites with two mirrors
// each, through the text archive alone: line reading and classification.
#include <benchmark/benchmark.h>

#include <string>

#include "archive/testing/test_files.h"
#include "archive/text_archive.h"

namespace corvane {
namespace {

// Times the text archive on a scratch file whose size grows with the number of sites. WriteSites
// builds the tree for every benchmark here: with no write refused, a site takes 13 lines and the
// file 13 * sites + 6, so 300 sites give 3906. The reading benchmarks write that file once,
// outside the timed loop, then load it, classify its lines or navigate in it. A reader has to take
// a line with ReadLine before NextToken can classify it.
void WriteSites(TextArchive& archive, int sites) {
  archive.BeginNode("MAIN");
  archive.WriteInt("Disable", 0, nullptr);
  archive.WriteString("Log", "c:\\logs\\redir.log", nullptr);
  archive.EndNode();
  archive.BeginNode("REDIRLIST");
  for (int i = 0; i < sites; ++i) {
    std::string site = "site" + std::to_string(i) + ".test";
    archive.BeginNode(site.c_str());
    archive.WriteInt("Disable", 0, nullptr);
    for (int m = 0; m < 2; ++m) {
      std::string mirror = "m" + std::to_string(m) + "." + site + "|8080";
      archive.BeginNode(mirror.c_str());
      archive.WriteInt("Disable", 0, nullptr);
      archive.WriteInt("Weight", 5, nullptr);
      archive.WriteInt("Responding", 1, nullptr);
      archive.EndNode();
    }
    archive.EndNode();
  }
  archive.EndNode();
}

void BM_SaveSites(benchmark::State& state) {
  testing_files::ScratchDir dir;
  std::string path = dir.File("redir.cfg");
  for (auto _ : state) {
    // The timed part is the whole save: creating the temporary file, writing, flushing to disk and
    // renaming. From the second iteration on, Commit replaces the file that the iteration before
    // left.
    TextArchive archive(path.c_str(), 1);
    WriteSites(archive, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(archive.Commit());
  }
}
BENCHMARK(BM_SaveSites)->Arg(300)->Arg(10000);

void BM_LoadSites(benchmark::State& state) {
  testing_files::ScratchDir dir;
  std::string path = dir.File("redir.cfg");
  {
    TextArchive archive(path.c_str(), 1);
    WriteSites(archive, static_cast<int>(state.range(0)));
    archive.Commit();
  }
  for (auto _ : state) {
    TextArchive archive(path.c_str(), 0);
    int values = 0;
    while (archive.ReadLine()) {
      int token = archive.NextToken();
      if (token == TokenInt || token == TokenString) {
        // Asking for the key makes CurrentName search for a bracket to split the name at; no name
        // here has one, so the key stays null.
        const char* key = nullptr;
        benchmark::DoNotOptimize(archive.CurrentName(&key));
        ++values;
      }
    }
    benchmark::DoNotOptimize(values);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadSites)->Arg(300)->Arg(10000)->Arg(40000)->Complexity(benchmark::oN);

// Line classification alone: every line of the file through NextToken.
void BM_ClassifyLines(benchmark::State& state) {
  testing_files::ScratchDir dir;
  std::string path = dir.File("redir.cfg");
  {
    TextArchive archive(path.c_str(), 1);
    WriteSites(archive, static_cast<int>(state.range(0)));
    archive.Commit();
  }
  // Summed over all iterations, because SetItemsProcessed takes the total and derives the rate
  // from it.
  std::int64_t lines = 0;
  for (auto _ : state) {
    TextArchive archive(path.c_str(), 0);
    while (archive.ReadLine()) {
      benchmark::DoNotOptimize(archive.NextToken());
      ++lines;
    }
  }
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_ClassifyLines)->Arg(10000);

void BM_NavigateToLastSite(benchmark::State& state) {
  testing_files::ScratchDir dir;
  std::string path = dir.File("redir.cfg");
  int sites = static_cast<int>(state.range(0));
  {
    TextArchive archive(path.c_str(), 1);
    WriteSites(archive, sites);
    archive.Commit();
  }
  // One reader serves all iterations, so opening is not timed. With 300 sites the target is
  // REDIRLIST/site299.test, which stands behind all the others.
  TextArchive archive(path.c_str(), 0);
  std::string target = "REDIRLIST/site" + std::to_string(sites - 1) + ".test";
  for (auto _ : state) benchmark::DoNotOptimize(archive.Navigate(target.c_str()));
}
BENCHMARK(BM_NavigateToLastSite)->Arg(300);

}  // namespace
}  // namespace corvane
