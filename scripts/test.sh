#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (headless): a short
# run of the fuzz target over the terminal input paths, then the test suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
"$root/scripts/fuzz.sh" "${VKT_FUZZ_SECONDS:-20}"
export QT_QPA_PLATFORM=offscreen
cd "$root/build"
ctest --output-on-failure -j "$(nproc)" "$@"
