// The permission check that every plug-in command passes through, and the
// one-time construction of the application context.

#include <benchmark/benchmark.h>

#include <string>

#include "app/application_context.hpp"
#include "config/hosts.hpp"

namespace {

void AuthorityCheck(benchmark::State& state) {
  auto context = app::build_application_context();
  // Allowed from the last context of the list, refused after every entry was tried.
  const shell::CallOrigin allowed{"sub-common-window", "x", std::string(config::hosts::web_main_origin) + "/DEV2"};
  const shell::CallOrigin refused{"x", "x", std::string(config::hosts::web_main_origin) + "/DEV2"};
  const auto& origin = state.range(0) ? allowed : refused;
  std::int64_t passed = 0;
  for (auto _ : state) passed += context.authority->allows("window", "inner_size", origin);
  if (passed != (state.range(0) ? std::int64_t(state.iterations()) : 0)) state.SkipWithError("wrong decision");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AuthorityCheck)->Arg(1)->Arg(0);

// The dispatcher's question for a scoped command from the main page: refused,
// or admitted with its scopes. Arg 1 asks it at once, arg 0 as two questions.
void DispatchDecision(benchmark::State& state) {
  auto context = app::build_application_context();
  const shell::CallOrigin page{"main", "main", std::string(config::hosts::web_main_origin) + "/DEV2?from=bench#top"};
  std::size_t scopes = 0;
  for (auto _ : state) {
    if (state.range(0)) {
      auto admitted = context.authority->admit("http", "fetch", page);
      scopes += admitted ? admitted->size() : 0;
    } else if (context.authority->allows("http", "fetch", page)) {
      scopes += context.authority->scopes("http", "fetch", page).size();
    }
  }
  if (scopes != std::size_t(state.iterations())) state.SkipWithError("wrong decision");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DispatchDecision)->Arg(1)->Arg(0);

void BuildApplicationContext(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(app::build_application_context());
}
BENCHMARK(BuildApplicationContext)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
