// Filling a node and looking its children up by name. A node past a few
// children keeps a name index, so both cost the same per child at any size
// (the figures per child should stay flat from 1,000 to 40,000 children).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "object/node.h"

namespace corvane {
namespace {

std::vector<std::string> Names(int n) {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back("www.site" + std::to_string(i) + ".example.com");
  return names;
}

void BM_NodeAdd(benchmark::State& state) {
  const std::vector<std::string> names = Names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Node node("root");
    for (const std::string& name : names) node.Add(new NamedObject(name.c_str()));
    benchmark::DoNotOptimize(node.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_NodeAdd)->Arg(50)->Arg(1000)->Arg(10000)->Arg(40000)->Complexity(benchmark::oN);

void BM_NodeFindEveryChild(benchmark::State& state) {
  const std::vector<std::string> names = Names(static_cast<int>(state.range(0)));
  Node node("root");
  for (const std::string& name : names) node.Add(new NamedObject(name.c_str()));
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(node.Find(name.c_str()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_NodeFindEveryChild)
    ->Arg(50)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(40000)
    ->Complexity(benchmark::oN);

// A child renamed in place, removed and added again: what the site actions
// do to the site list.
void BM_NodeRenameRemoveAdd(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<std::string> names = Names(n);
  Node node("root");
  for (const std::string& name : names) node.Add(new NamedObject(name.c_str()));
  int i = 0;
  for (auto _ : state) {
    const int slot = 1 + i % n;
    node.GetAt(slot)->SetName("renamed");
    node.RemoveByName("renamed");
    node.Add(new NamedObject(names[static_cast<std::size_t>(slot - 1)].c_str()));
    ++i;
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_NodeRenameRemoveAdd)->Arg(1000)->Arg(10000)->Arg(40000)->Complexity(benchmark::o1);

}  // namespace
}  // namespace corvane
