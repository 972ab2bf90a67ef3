#!/usr/bin/env bash
# Builds the libFuzzer target (clang, ASan, UBSan) and runs it for a while:
#   ./scripts/fuzz.sh [seconds]      (default 20)
# The seed corpus is tests/fuzz/corpus; new inputs go to build-fuzz/corpus.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not installed, skipped"
  exit 0
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DVKT_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" >/dev/null
cmake --build "$root/build-fuzz" --target fuzz_terminal -j "$(nproc)"
mkdir -p "$root/build-fuzz/corpus"
cd "$root/build-fuzz"
./fuzz_terminal -max_total_time="$seconds" -rss_limit_mb=4096 -print_final_stats=1 corpus "$root/tests/fuzz/corpus" 2>&1 | tail -n 12
echo "fuzz: ${seconds}s without a crash, leak or sanitizer report"
