#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs the
# whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --tests
tools/configure.sh -DLUMIVEX_BUILD_TESTS=ON -DLUMIVEX_BUILD_BENCH=ON
cmake --build build -j2

# The editor's real-window test needs a display: a private Xvfb unless one is
# set. Xvfb picks a free display and writes its number once it accepts clients.
if [[ -z "${DISPLAY:-}" ]]; then
    ready=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$ready" >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$ready"' EXIT
    for _ in $(seq 100); do
        [[ -s "$ready" ]] && break
        sleep 0.1
    done
    export DISPLAY=":$(tr -d '[:space:]' <"$ready")"
fi
export LUMIVEX_REQUIRE_DISPLAY=1

ctest --test-dir build --output-on-failure -j2
