#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Lumivex, installs the VST3 bundle into
# ~/.vst3 and the LV2 bundle into ~/.lv2, then renders a demo through the
# installed bundle.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
tools/configure.sh build/release -DLUMIVEX_BUILD_TESTS=OFF -DLUMIVEX_BUILD_BENCH=OFF
cmake --build build/release -j2 --target Lumivex_VST3 Lumivex_LV2 Lumivex_Standalone lumivex-host

artefacts=build/release/Lumivex_artefacts/Release
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Lumivex.vst3" "$HOME/.lv2/Lumivex.lv2"
cp -R "$artefacts/VST3/Lumivex.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/Lumivex.lv2" "$HOME/.lv2/"

mkdir -p build/demo
build/release/tools/lumivex-host demo-signal build/demo/dry.wav >/dev/null
build/release/tools/lumivex-host render "$HOME/.vst3/Lumivex.vst3" build/demo/dry.wav build/demo/tremolo.wav \
    --set sync=on --set rateSync=1/8 --set depth=0.9 --set shape=1.5 --set phase=0.5 --bpm 120 --playing >/dev/null

echo "VST3 bundle:  $HOME/.vst3/Lumivex.vst3"
echo "LV2 bundle:   $HOME/.lv2/Lumivex.lv2"
echo "Standalone:   $(pwd)/$artefacts/Standalone/Lumivex"
echo "Demo, dry:    $(pwd)/build/demo/dry.wav"
echo "Demo, wet:    $(pwd)/build/demo/tremolo.wav"
