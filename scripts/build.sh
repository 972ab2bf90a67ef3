#!/usr/bin/env bash
# Configures and builds everything into build/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# Optimised, without debug information: the links of the many test programs
# are what a two-core machine spends its build on.
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
cmake --build "$root/build" -j "$(nproc)"
