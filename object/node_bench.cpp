// Filling a node and looking its children up by name: each Add searches the
// children and grows the array by one slot, so the cost is quadratic.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "object/node.h"

namespace corvane {
namespace {

std::vector<std::string> Names(int n) {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back("Child" + std::to_string(i));
  return names;
}

void BM_NodeAdd(benchmark::State& state) {
  const std::vector<std::string> names = Names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Node node("root");
    for (const std::string& name : names) node.Add(new NamedObject(name.c_str()));
    benchmark::DoNotOptimize(node.GetCount());
  }
}
BENCHMARK(BM_NodeAdd)->Arg(50)->Arg(200)->Arg(400);

void BM_NodeFindEveryChild(benchmark::State& state) {
  const std::vector<std::string> names = Names(static_cast<int>(state.range(0)));
  Node node("root");
  for (const std::string& name : names) node.Add(new NamedObject(name.c_str()));
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(node.Find(name.c_str()));
  }
}
BENCHMARK(BM_NodeFindEveryChild)->Arg(50)->Arg(200)->Arg(400);

}  // namespace
}  // namespace corvane
