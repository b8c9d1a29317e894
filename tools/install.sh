#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Lumivex, installs the VST3 bundle into
# ~/.vst3, the LV2 bundle into ~/.lv2, the CLAP (when the build made one) into
# ~/.clap and the factory presets where VST3 hosts look for them, renders a
# demo through the installed bundle, and builds the Debian package beside it.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
tools/configure.sh build/release -DLUMIVEX_BUILD_TESTS=OFF -DLUMIVEX_BUILD_BENCH=OFF
cmake --build build/release -j2

artefacts=build/release/Lumivex_artefacts/Release
presets="$HOME/.vst3/presets/Glimmerfold/Lumivex"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$presets"
rm -rf "$HOME/.vst3/Lumivex.vst3" "$HOME/.lv2/Lumivex.lv2"
cp -R "$artefacts/VST3/Lumivex.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/Lumivex.lv2" "$HOME/.lv2/"
cp build/release/presets/*.vstpreset "$presets/"
clap="$artefacts/CLAP/Lumivex.clap"
if [[ -f "$clap" ]]; then
    mkdir -p "$HOME/.clap"
    cp "$clap" "$HOME/.clap/"
fi

host=build/release/tools/lumivex-host
mkdir -p build/demo
"$host" demo-signal build/demo/dry.wav >/dev/null
"$host" render "$HOME/.vst3/Lumivex.vst3" build/demo/dry.wav build/demo/tremolo.wav --bpm 120 \
    --preset "$presets/Eighth-Note Chop.vstpreset" --set shape=1.5 --set phase=180deg >/dev/null

(cd build/release && cpack -G DEB >/dev/null)

echo "VST3 bundle:    $HOME/.vst3/Lumivex.vst3"
echo "LV2 bundle:     $HOME/.lv2/Lumivex.lv2"
[[ -f "$clap" ]] && echo "CLAP:           $HOME/.clap/Lumivex.clap"
echo "Presets:        $presets"
echo "Standalone:     $(pwd)/$artefacts/Standalone/Lumivex"
echo "Host tool:      $(pwd)/$host"
echo "Demo, dry:      $(pwd)/build/demo/dry.wav"
echo "Demo, wet:      $(pwd)/build/demo/tremolo.wav"
echo "Debian package: $(ls "$(pwd)"/build/release/lumivex_*.deb)"
