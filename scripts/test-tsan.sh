#!/usr/bin/env bash
# Installs what is needed, builds the test suite under ThreadSanitizer and
# runs it with the reviewed suppressions of tests/tsan.supp (reports wholly
# inside uninstrumented system libraries only). Extra arguments go to ctest,
# e.g. -R ws_client.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Debian packages, and the front end's npm packages that the build's web
# step runs (vite).
bash scripts/install-deps.sh
jobs=$(bash scripts/build-jobs.sh)
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$PWD/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1}

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLORA_TSAN=ON -DQUILLORA_BENCH=OFF
cmake --build build-tsan -j"$jobs"
(cd build-tsan && ctest --output-on-failure -j"$(nproc)" --timeout 900 "$@")
