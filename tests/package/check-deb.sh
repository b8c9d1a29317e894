#!/usr/bin/env bash
# Builds the Debian package from a finished build, has lintian check it, and
# loads the bundle and a factory preset from the package unpacked into a
# scratch root. CLAP_FILE, the CLAP the build made (wherever its build type
# put it), must be in the package too.
#   check-deb.sh BUILD_DIR [CLAP_FILE]
set -euo pipefail
build=$1 built_clap=${2:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/lumivex_*.deb)
echo "built $(basename "$deb")"

# Errors fail; warnings are printed.
lintian --no-tag-display-limit "$deb" 2>&1 | grep -v "running with root privileges" | tee "$scratch/lintian.log" || true
if grep -q "^E:" "$scratch/lintian.log"; then
    echo "lintian reports errors"
    exit 1
fi

dpkg-deb --field "$deb" Depends | grep -q "libc6" || { echo "no runtime dependencies declared"; exit 1; }
root="$scratch/root"
dpkg -x "$deb" "$root"
for path in usr/bin/lumivex usr/lib/vst3/Lumivex.vst3 usr/lib/lv2/Lumivex.lv2/manifest.ttl \
    usr/share/doc/lumivex/copyright "usr/share/vst3/presets/Glimmerfold/Lumivex/Eighth-Note Chop.vstpreset"; do
    [[ -e "$root/$path" ]] || { echo "missing from the package: /$path"; exit 1; }
done
if [[ -n "$built_clap" ]]; then
    [[ -f "$built_clap" ]] || { echo "the build made no CLAP at $built_clap"; exit 1; }
    [[ -s "$root/usr/lib/clap/Lumivex.clap" ]] || { echo "missing from the package: /usr/lib/clap/Lumivex.clap"; exit 1; }
fi

lumivex=$root/usr/bin/lumivex
bundle=$root/usr/lib/vst3/Lumivex.vst3
"$lumivex" info "$bundle" | grep -q "class 0: Audio Module Class | Lumivex" ||
    { echo "the unpacked bundle did not load"; exit 1; }
preset="$root/usr/share/vst3/presets/Glimmerfold/Lumivex/Eighth-Note Chop.vstpreset"
"$lumivex" preset "$preset" --bundle "$bundle" | tee "$scratch/values"
grep -q "rateSync = 1/8" "$scratch/values" || { echo "the preset does not hold its settings"; exit 1; }
"$lumivex" demo-signal "$scratch/dry.wav" --seconds 1 >/dev/null
"$lumivex" render "$bundle" "$scratch/dry.wav" "$scratch/wet.flac" --bits 24 --preset "$preset" --bpm 120 --playing
echo "rendered through the unpacked package"
