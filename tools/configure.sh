#!/usr/bin/env bash
# Configures a build folder once; later runs reuse it.
#   tools/configure.sh FOLDER [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."

folder=$1
shift
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@" >/dev/null
