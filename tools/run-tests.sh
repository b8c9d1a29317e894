#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs the
# whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --tests
tools/configure.sh -DLUMIVEX_BUILD_TESTS=ON -DLUMIVEX_BUILD_BENCH=ON
cmake --build build -j2

# The editor's real-window test needs a display: a private Xvfb unless one is set.
if [[ -z "${DISPLAY:-}" ]]; then
    display=:$((90 + RANDOM % 100))
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill "$xvfb" 2>/dev/null || true' EXIT
    for _ in $(seq 50); do
        [[ -e "/tmp/.X11-unix/X${display#:}" ]] && break
        sleep 0.1
    done
    export DISPLAY="$display"
fi
export LUMIVEX_REQUIRE_DISPLAY=1

ctest --test-dir build --output-on-failure -j2
