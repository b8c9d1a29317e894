#!/usr/bin/env bash
# Installs the Debian packages the build needs; with --tests also what the
# tests and the benchmark need, with --bench also the tremolos it compares with.
set -euo pipefail

packages=(
    juce-modules-source cmake g++ make ninja-build ccache pkg-config
    libasound2-dev libjack-jackd2-dev libfreetype-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    zlib1g-dev libpng-dev libjpeg-dev libsndfile1-dev
    fonts-liberation2 fonts-paratype dpkg-dev file
)
if [[ "${1:-}" == "--tests" || "${1:-}" == "--bench" ]]; then
    # clang 16 with its runtimes and symbolizer: the sanitizer and fuzzing builds.
    packages+=(googletest libgtest-dev libbenchmark-dev xvfb clang-16 libclang-rt-16-dev llvm-16 liblilv-dev lintian ardour clang-format)
    # XTest: the editor rows' hand on the test display's pointer.
    packages+=(libxtst-dev)
    # Linux hosts: the LV2 validator, jalv on JACK's dummy backend, Qtractor's
    # CLAP scanner; jq reads the CLAP scanner's JSON.
    packages+=(lv2-dev sordi jalv jackd2 lilv-utils qtractor jq)
    # The standalone's window read and turned: xwininfo, xdotool.
    packages+=(x11-utils xdotool)
    # The ARM leg: Debian's cross compiler and qemu's user-mode emulator.
    packages+=(g++-aarch64-linux-gnu qemu-user-static)
    # A folder that does not tell letter case apart: exFAT on a loop device, through FUSE.
    packages+=(exfat-fuse exfatprogs)
fi
if [[ "${1:-}" == "--bench" ]]; then
    packages+=(ladspa-sdk tap-plugins calf-plugins)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]} == 0)); then
    exit 0
fi

sudo=""
if [[ "$(id -u)" != 0 ]]; then
    sudo="sudo"
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
