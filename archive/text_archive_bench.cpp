// Saving and reading back a configuration file of a few hundred sites, each
// with two mirrors, through the text archive alone.
#include <benchmark/benchmark.h>

#include <string>

#include "archive/test_files.h"
#include "archive/text_archive.h"

namespace corvane {
namespace {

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
    TextArchive archive(path.c_str(), 1);
    WriteSites(archive, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(archive.Commit());
  }
}
BENCHMARK(BM_SaveSites)->Arg(300);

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
        const char* key = nullptr;
        benchmark::DoNotOptimize(archive.CurrentName(&key));
        ++values;
      }
    }
    benchmark::DoNotOptimize(values);
  }
}
BENCHMARK(BM_LoadSites)->Arg(300);

void BM_NavigateToLastSite(benchmark::State& state) {
  testing_files::ScratchDir dir;
  std::string path = dir.File("redir.cfg");
  int sites = static_cast<int>(state.range(0));
  {
    TextArchive archive(path.c_str(), 1);
    WriteSites(archive, sites);
    archive.Commit();
  }
  TextArchive archive(path.c_str(), 0);
  std::string target = "REDIRLIST/site" + std::to_string(sites - 1) + ".test";
  for (auto _ : state) benchmark::DoNotOptimize(archive.Navigate(target.c_str()));
}
BENCHMARK(BM_NavigateToLastSite)->Arg(300);

}  // namespace
}  // namespace corvane
