// Reading one long form item: the cost should grow with the item's length,
// not with its square, since a request body can be as long as a client
// likes.
#include <benchmark/benchmark.h>

#include <string>

#include "base/text_functions.h"
#include "request/request_reader.h"

namespace corvane {
namespace {

void BM_ReadLongItem(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    TextSource source(text.c_str());
    ItemReader reader(source, kFormSeparator);
    char* item = reader.ReadItem();
    benchmark::DoNotOptimize(item);
    ReleaseText(item);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadLongItem)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();

}  // namespace
}  // namespace corvane
