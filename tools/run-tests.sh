#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs the
# whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --tests
tools/configure.sh -DLUMIVEX_BUILD_TESTS=ON -DLUMIVEX_BUILD_BENCH=ON
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2
