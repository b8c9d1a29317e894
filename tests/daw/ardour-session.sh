#!/usr/bin/env bash
# Lumivex in a real DAW: Ardour, headless through its Lua session tool, scans
# the built bundle, puts it on a bus fed by a test signal, sets it through
# its parameters, and the bus's meter must show the expected modulation.
# Every file Ardour writes stays in a scratch folder.
#   ardour-session.sh BUNDLE
set -euo pipefail
bundle=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache"
mkdir -p "$HOME/.vst3" "$XDG_CONFIG_HOME/ardour7"

# Ardour trusts its scan cache only while the bundle is older than the cache.
cp -R "$bundle" "$HOME/.vst3/"
find "$HOME/.vst3" -exec touch -d "2026-01-01 00:00:00" {} +
cat >"$XDG_CONFIG_HOME/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="plugin-path-vst3" value="$HOME/.vst3"/>
    <Option name="use-vst3" value="1"/>
  </Config>
</Ardour>
XML
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$HOME/.vst3/$(basename "$bundle")"

SESSION_DIR="$scratch/session" timeout 120 ardour7-lua "$(dirname "$0")/tremolo-bus.lua" >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; exit 1; }

# Name, then the expected lowest and highest peak in dB: DC at 0.5 is -6.02 dB,
# depth 0.5 halves it (-12.04 dB), depth 0.9 leaves a tenth (-26.02 dB).
status=0
while read -r name low high; do
    line=$(grep "^$name " "$scratch/log" || true)
    read -r _ measuredLow measuredHigh <<<"$line"
    if [[ -z "$line" ]] || ! awk -v l="$measuredLow" -v h="$measuredHigh" -v el="$low" -v eh="$high" \
        'BEGIN { exit !((l - el) ^ 2 < 0.25 ^ 2 && (h - eh) ^ 2 < 0.1 ^ 2) }'; then
        echo "$name: measured ${measuredLow:-?} to ${measuredHigh:-?} dB, expected $low to $high dB"
        status=1
    else
        echo "$name: $measuredLow to $measuredHigh dB"
    fi
done <<'EXPECTED'
square-half-depth -12.04 -6.02
square-depth-0.9 -26.02 -6.02
EXPECTED
exit $status
