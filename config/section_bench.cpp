// Loading and saving a whole configuration of n sites with three mirrors
// each through a bound section: the work every request and every submit
// does. The time per site should stay flat from 1,000 to 40,000 sites.
#include <benchmark/benchmark.h>

#include <string>

#include "archive/testing/test_files.h"
#include "config/placeholders.h"
#include "config/section.h"

namespace corvane {
namespace {

// Writes the configuration of `sites` sites to `path`.
void SaveSites(const std::string& path, int sites) {
  Section root(kBoundToFile, path.c_str(), 0);
  Section* main = root.FindOrCreateSection("MAIN");
  main->SetInt("Disable", 0);
  main->SetString("Log", "/var/log/corvane/redirect.log");
  Section* list = root.FindOrCreateSection("REDIRLIST");
  for (int i = 0; i < sites; ++i) {
    const std::string site = "www.site" + std::to_string(i) + ".example.com";
    Section* s = list->FindOrCreateSection(site.c_str());
    s->SetInt("Disable", 0);
    for (int m = 1; m <= 3; ++m) {
      const std::string mirror = "mirror" + std::to_string(m) + "." + site + "|8080";
      Section* ms = s->FindOrCreateSection(mirror.c_str());
      ms->SetInt("Disable", 0);
      ms->SetInt("Weight", m);
      ms->SetInt("Responding", 1);
    }
  }
  root.Save();
}

void BM_SectionLoad(benchmark::State& state) {
  BuildConfigPlaceholders();
  testing_files::ScratchDir dir;
  const std::string path = dir.File("corvane.cfg");
  SaveSites(path, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Section root(kBoundToFile, path.c_str(), 0);
    benchmark::DoNotOptimize(root.Load());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SectionLoad)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(40000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_SectionSave(benchmark::State& state) {
  BuildConfigPlaceholders();
  testing_files::ScratchDir dir;
  const std::string path = dir.File("corvane.cfg");
  SaveSites(path, static_cast<int>(state.range(0)));
  Section root(kBoundToFile, path.c_str(), 0);
  root.Load();
  for (auto _ : state) benchmark::DoNotOptimize(root.Save());
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SectionSave)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(40000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
