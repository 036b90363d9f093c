#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for SECONDS each, default 60:
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]      e.g. bash scripts/fuzz.sh 600 grants records
# Builds them with clang 16 and libFuzzer in build-fuzz/ first (installing
# clang-16 and libclang-rt-16-dev when missing; FUZZ_SKIP_BUILD=1 skips the
# build, for runs started side by side). Each target starts from its committed
# seeds plus what earlier runs kept in build-fuzz/fuzz-corpus/TARGET/, where
# new inputs go; a crash or broken property is kept as
# build-fuzz/fuzz-crashes/TARGET/crash-SHA1 and makes the script exit 1.
# The whole output of a run is in build-fuzz/fuzz-logs/TARGET.log.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=()
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

if [[ "${FUZZ_SKIP_BUILD:-0}" != 1 ]]; then
  missing=()
  for p in clang-16 libclang-rt-16-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
  fi
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLORA_FUZZ=ON -DQUILLORA_BENCH=OFF >/dev/null
  cmake --build build-fuzz --target fuzz_targets -j"$(bash scripts/build-jobs.sh)"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=0
for target in "${targets[@]}"; do
  program="build-fuzz/fuzz/fuzz_$target"
  corpus="build-fuzz/fuzz-corpus/$target"
  crashes="build-fuzz/fuzz-crashes/$target"
  log="build-fuzz/fuzz-logs/$target.log"
  mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
  status=0
  "$program" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$crashes/" \
    "$corpus" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  # The last status line: "#RUNS DONE cov: N ft: N corp: ..." (or the line before a crash).
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  if ((status == 0)); then
    echo "$target: ${last:-no status line}"
  else
    failed=1
    echo "$target: FAILED after ${last:-no status line}; see $log and $crashes/"
  fi
done
exit "$failed"
