#!/usr/bin/env bash
# Configures a build folder once; later runs reuse it.
#   tools/configure.sh FOLDER [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."

folder=$1
shift
launcher=()
if command -v ccache >/dev/null; then
    # Paths inside the repository are hashed as relative ones, so that the
    # install folder and the test folder share one cache: what the first
    # README command compiled, the second finds.
    ccache="env;CCACHE_BASEDIR=$PWD;ccache"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER="$ccache" -DCMAKE_CXX_COMPILER_LAUNCHER="$ccache")
fi
cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@" >/dev/null
