#!/usr/bin/env bash
# Prints the summed compile time of each build folder from its .ninja_log and
# the slowest compile steps: scripts/compile-times.sh [TOP] [BUILD_DIR...]
# (defaults: 10, build and build-asan). Steps of the latest run only; link
# steps are summed apart. Wall times per step, so compare runs made under the
# same load.
set -euo pipefail
cd "$(dirname "$0")/.."

top=${1:-10}
shift || true
dirs=("$@")
((${#dirs[@]})) || dirs=(build build-asan)

for dir in "${dirs[@]}"; do
  log="$dir/.ninja_log"
  [[ -f $log ]] || { echo "$dir: no .ninja_log" >&2; continue; }
  # A later entry for the same output replaces an earlier one (ninja appends).
  awk -F'\t' -v dir="$dir" -v top="$top" '
    NR > 1 { took[$4] = ($2 - $1) / 1000 }
    END {
      for (out in took) {
        if (out ~ /\.o$/) { compile += took[out]; n++ } else { other += took[out] }
      }
      printf "%s: %d compile steps, %.0f s summed; links and other steps %.0f s\n", dir, n, compile, other
      cmd = "sort -rn | head -n " top
      for (out in took) if (out ~ /\.o$/) printf "  %7.1f s  %s\n", took[out], out | cmd
      close(cmd)
    }' "$log"
done
