#!/usr/bin/env bash
# Installs what the tests need, then checks the formatting and builds and
# tests every leg:
#   release     Debian's JUCE 7: the whole suite, both validators, the
#               Debian package and Ardour
#   juce8       the same but the Debian package, against JUCE 8.0.4
#               (../shared/juce, beside the project)
#   juce8-newest  the plug-in against the newest JUCE 8 (8.0.12, from the
#               same place) and the tests that need no DAW, JACK, fuzzer or
#               validator
#   sanitize    every test binary (the trap aside) with AddressSanitizer and
#               UndefinedBehaviorSanitizer, the editor's leak check, and the
#               fuzzers for a bounded time
#   threads     the DAW-threads test with ThreadSanitizer
#   arm64       the engine and its tests cross-compiled for 64-bit ARM and
#               run under qemu: the portable vector kernels on an ARM core
# Name legs to run only those: tools/run-tests.sh release sanitize
set -euo pipefail
cd "$(dirname "$0")/.."

legs=("$@")
if ((${#legs[@]} == 0)); then
    legs=(release juce8 juce8-newest sanitize threads arm64)
fi

# What a user's clone lacks: validators and JUCE 8 live beside the project.
shared="$(cd .. && pwd)/shared"
#   missing WHAT SKIPPED
missing() {
    if [[ "${CI:-}" == true ]]; then
        echo "error: $1 is missing, and CI=true requires it" >&2
        exit 1
    fi
    echo "skipped: $2, since $1 is missing (it sits beside the project, in ../shared)"
}

tools/install-deps.sh --tests

# The code's layout, as .clang-format says: every source of the project, found
# without git, so that a source tarball checks too.
echo "== format"
find source tools tests bench resources \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run --Werror

if [[ -x "$shared/tools/validator" && -x "$shared/tools/pluginval" ]]; then
    export VST3_VALIDATOR="$shared/tools/validator" PLUGINVAL="$shared/tools/pluginval"
else
    missing "the validators' folder ../shared/tools" "the validator tests"
fi

if [[ ! -f "$shared/clap/clap-juce-extensions-51a9359.tar.gz" ]]; then
    missing "the CLAP extension (../shared/clap)" "the CLAP and its tests"
fi

# The editor's window tests and pluginval need a display: a private Xvfb
# unless one is set, for the whole run.
# shellcheck source=tests/support/display.sh
source tests/support/display.sh
if ! need_display; then
    echo "error: $display_missing" >&2
    exit 1
fi
trap 'stop_display || true' EXIT
export LUMIVEX_REQUIRE_DISPLAY=1

# The leak checker's reading of dynamic TLS misjudges this glibc's blocks now
# and then and scans a range that is no memory; a plug-in with a display open
# made that likely. Without it the checker still scans stacks, static TLS and
# the heap.
sanitizer_options=(
    ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    # The symbolizer that comes with the sanitizers' compiler.
    ASAN_SYMBOLIZER_PATH="$(clang-16 -print-prog-name=llvm-symbolizer)"
)

# Unpacks a JUCE release of ../shared/juce into build/ once and names its
# folder in juce_dir; without the tarball, says the leg is skipped and fails.
unpack_juce() {
    local version=$1 leg=$2
    local tarball="$shared/juce/JUCE-$version.tar.gz"
    juce_dir="$PWD/build/juce8-source/JUCE-$version"
    if [[ ! -f "$tarball" ]]; then
        missing "JUCE $version ($tarball)" "the $leg leg"
        return 1
    fi
    if [[ ! -f "$juce_dir/CMakeLists.txt" ]]; then
        mkdir -p build/juce8-source
        tar -xzf "$tarball" -C build/juce8-source
    fi
}

run_leg() {
    local leg=$1
    echo "== $leg"
    case $leg in
    release)
        tools/configure.sh build/test -DLUMIVEX_BUILD_TESTS=ON -DLUMIVEX_BUILD_BENCH=ON
        cmake --build build/test -j2
        ctest --test-dir build/test --output-on-failure -j2
        ;;
    juce8)
        unpack_juce 8.0.4 "$leg" || return 0
        tools/configure.sh build/juce8 -DLUMIVEX_BUILD_TESTS=ON -DLUMIVEX_BUILD_BENCH=OFF \
            -DJUCE_SOURCE_DIR="$juce_dir"
        cmake --build build/juce8 -j2
        ctest --test-dir build/juce8 --output-on-failure -j2
        ;;
    juce8-newest)
        unpack_juce 8.0.12 "$leg" || return 0
        tools/configure.sh build/juce8-newest -DLUMIVEX_BUILD_TESTS=ON -DLUMIVEX_BUILD_BENCH=OFF \
            -DJUCE_SOURCE_DIR="$juce_dir"
        cmake --build build/juce8-newest -j2 --target engine_tests guard_tests plugin_tests threads_tests vst3_tests \
            clap_tests lv2_tests renderer_tests
        ctest --test-dir build/juce8-newest --output-on-failure -j2 \
            -L '^(engine|guard|plugin|threads|vst3|clap|lv2|renderer)$'
        ;;
    sanitize)
        CC=clang-16 CXX=clang++-16 tools/configure.sh build/sanitize -DLUMIVEX_BUILD_BENCH=OFF \
            -DLUMIVEX_SANITIZE=address,undefined -DLUMIVEX_BUILD_FUZZERS=ON \
            -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG"
        env "${sanitizer_options[@]}" cmake --build build/sanitize -j2 --target sanitized_tests
        env "${sanitizer_options[@]}" ctest --test-dir build/sanitize --output-on-failure -j2 \
            -L '^(engine|guard|plugin|threads|lifetime|vst3|clap|lv2|renderer|corpus|fuzz)$'
        ;;
    threads)
        CC=clang-16 CXX=clang++-16 tools/configure.sh build/threads -DLUMIVEX_BUILD_BENCH=OFF \
            -DLUMIVEX_SANITIZE=thread \
            -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG"
        env "${sanitizer_options[@]}" cmake --build build/threads -j2 --target threads_tests
        env "${sanitizer_options[@]}" ctest --test-dir build/threads --output-on-failure -L '^threads$'
        ;;
    arm64)
        tools/configure.sh build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DLUMIVEX_ENGINE_ONLY=ON
        cmake --build build/arm64 -j2
        ctest --test-dir build/arm64 --output-on-failure -j2
        ;;
    *)
        echo "unknown leg '$leg' (release, juce8, juce8-newest, sanitize, threads, arm64)" >&2
        exit 2
        ;;
    esac
}

for leg in "${legs[@]}"; do
    SECONDS=0
    run_leg "$leg"
    echo "== $leg: ${SECONDS}s"
done
