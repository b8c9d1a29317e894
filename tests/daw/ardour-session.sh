#!/usr/bin/env bash
# Lumivex in a real DAW: Ardour, headless through its Lua session tool, scans
# the built bundle, puts it on a bus fed by a test signal, sets it (the VST3
# through its parameters, the LV2 through presets made here with the project's
# own tools), and the bus's meter must show the expected modulation.
# Every file Ardour writes stays in a scratch folder.
#   ardour-session.sh VST3 VST3_BUNDLE
#   ardour-session.sh LV2 LV2_BUNDLE HOST_TOOL VST3_BUNDLE MEND_TOOL PLUGIN_URI
set -euo pipefail
export PLUGIN_FORMAT=$1
bundle=$(cd "$2" && pwd)

# The newest Ardour installed, by its Lua session tool (ardour7-lua, ...); its
# name is its configuration folder's, and its programs sit in lib/<name>.
lua_tool=$(compgen -c | grep -E '^ardour[0-9]+-lua$' | sort -uV | tail -n 1 || true)
if [[ -z "$lua_tool" ]]; then
    [[ "${CI:-}" == true ]] && { echo "Ardour's Lua session tool is missing, and CI=true requires it"; exit 1; }
    echo "skipped: Ardour, since its Lua session tool (ardourN-lua, Debian's ardour) is missing"
    exit 77
fi
ardour=${lua_tool%-lua}
ardour_lib="$(dirname "$(dirname "$(readlink -f "$(command -v "$lua_tool")")")")/lib/$ardour"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$XDG_CONFIG_HOME/$ardour"

if [[ $PLUGIN_FORMAT == LV2 ]]; then
    host=$3 vst3=$4 mend=$5 uri=$6
    cp -R "$bundle" "$HOME/.lv2/"
    lv2="$HOME/.lv2/$(basename "$bundle")"
    "$host" save-preset "$vst3" "$scratch/half.vstpreset" --set sync=off --set rateHz=0.25 --set depth=0.5 \
        --set shape=square >/dev/null
    "$host" save-preset "$vst3" "$scratch/tenth.vstpreset" --set sync=off --set rateHz=0.25 --set depth=0.9 \
        --set shape=square >/dev/null
    "$mend" "$lv2" "$uri" "square-half-depth=$scratch/half.vstpreset" "square-depth-0.9=$scratch/tenth.vstpreset"
    export LV2_PATH="$HOME/.lv2:/usr/lib/lv2"
fi

# Ardour trusts its scan cache only while the bundle is older than the cache.
if [[ $PLUGIN_FORMAT == VST3 ]]; then
    cp -R "$bundle" "$HOME/.vst3/"
    find "$HOME/.vst3" -exec touch -d "2026-01-01 00:00:00" {} +
fi
cat >"$XDG_CONFIG_HOME/$ardour/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="plugin-path-vst3" value="$HOME/.vst3"/>
    <Option name="use-vst3" value="1"/>
  </Config>
</Ardour>
XML
if [[ $PLUGIN_FORMAT == VST3 ]]; then
    LD_LIBRARY_PATH="$ardour_lib" "$ardour_lib/ardour-vst3-scanner" -q "$HOME/.vst3/$(basename "$bundle")"
fi

SESSION_DIR="$scratch/session" timeout -k 10 120 "$lua_tool" "$(dirname "$0")/tremolo-bus.lua" >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; exit 1; }

# Name, then the expected lowest and highest peak in dB: DC at 0.5 is -6.02 dB,
# depth 0.5 halves it (-12.04 dB), depth 0.9 leaves a tenth (-26.02 dB).
status=0
while read -r name low high; do
    line=$(awk -v name="$name" '$1 == name' "$scratch/log")
    read -r _ measuredLow measuredHigh <<<"$line"
    if [[ -z "$line" ]] || ! awk -v l="$measuredLow" -v h="$measuredHigh" -v el="$low" -v eh="$high" \
        'BEGIN { exit !((l - el) ^ 2 < 0.25 ^ 2 && (h - eh) ^ 2 < 0.1 ^ 2) }'; then
        echo "$PLUGIN_FORMAT $name: measured ${measuredLow:-?} to ${measuredHigh:-?} dB, expected $low to $high dB"
        status=1
    else
        echo "$PLUGIN_FORMAT $name: $measuredLow to $measuredHigh dB"
    fi
done <<'EXPECTED'
square-half-depth -12.04 -6.02
square-depth-0.9 -26.02 -6.02
EXPECTED
exit $status
