#!/usr/bin/env bash
# Installs what is needed, builds the optimised program linked for the Debian
# package and writes build/quillora_<version>_<arch>.deb with CPack.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(bash scripts/build-jobs.sh)" --target quillora-deb
(cd build && cpack)
