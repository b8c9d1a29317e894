#!/usr/bin/env bash
# Lumivex in a real DAW: Ardour, headless through its Lua session tool, scans
# the built bundle, puts it on a bus fed by its DC test signal, sets it (the
# VST3 through its parameters, the LV2 through presets made here with the
# project's own tools) and exports the session offline, once per setting. Each
# exported file must be the engine's gain curve, sample by sample: the
# levels, the depth, the rate (free or from the session's tempo) and the
# channels' phase relation.
# Every file Ardour writes stays in a scratch folder.
#   ardour-session.sh GAIN_CURVE VST3 VST3_BUNDLE
#   ardour-session.sh GAIN_CURVE LV2 LV2_BUNDLE HOST_TOOL VST3_BUNDLE MEND_TOOL PLUGIN_URI
set -euo pipefail
gain_curve=$1
export PLUGIN_FORMAT=$2
bundle=$(cd "$3" && pwd)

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
config="$XDG_CONFIG_HOME/$ardour"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$config/export"

# Each setting: its name, the lowest and highest gain its curve rests at ("-"
# where it never rests), and the parameters in their own units. Ardour's DC
# test signal is 0.5; its session plays at 120 bpm, so quarter notes are 2 Hz.
cases=$(
    cat <<'CASES'
square-half-depth-channels-opposed 0.5 1 sync=0 rateHz=0.25 depth=0.5 shape=0 phase=0.5
square-depth-0.9 0.1 1 sync=0 rateHz=0.25 depth=0.9 shape=0
sine-in-quarter-notes - - sync=1 rateSync=4 depth=0.8 shape=2 phase=0.25
CASES
)

if [[ $PLUGIN_FORMAT == LV2 ]]; then
    host=$4 vst3=$5 mend=$6 uri=$7
    cp -R "$bundle" "$HOME/.lv2/"
    lv2="$HOME/.lv2/$(basename "$bundle")"
    presets=()
    while read -r name _ _ settings; do
        sets=()
        for setting in $settings; do sets+=(--set "$setting"); done
        "$host" save-preset "$vst3" "$scratch/$name.vstpreset" "${sets[@]}" >/dev/null
        presets+=("$name=$scratch/$name.vstpreset")
    done <<<"$cases"
    "$mend" "$lv2" "$uri" "${presets[@]}"
    export LV2_PATH="$HOME/.lv2:/usr/lib/lv2"
fi

# Ardour trusts its scan cache only while the bundle is older than the cache.
if [[ $PLUGIN_FORMAT == VST3 ]]; then
    cp -R "$bundle" "$HOME/.vst3/"
    find "$HOME/.vst3" -exec touch -d "2026-01-01 00:00:00" {} +
fi
cat >"$config/config" <<XML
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

# The export's format: 32-bit float WAV at the session's rate, untouched (no
# dither, normalisation or trimming), named by the export's own name alone.
export EXPORT_PRESET=f64dcbfc-2679-471b-ae15-4c3d71f69a74
format=8f882b2d-712a-4f3a-82dc-2595447602a6
cat >"$config/export/float.format" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<ExportFormatSpecification name="Float WAV" id="$format" analyse="false">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="SR_Session"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>
    <Silence>
      <Start><Trim enabled="false"/><Add enabled="false"/></Start>
      <End><Trim enabled="false"/><Add enabled="false"/></End>
    </Silence>
  </Processing>
</ExportFormatSpecification>
XML
cat >"$config/export/float.preset" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$EXPORT_PRESET" name="Float WAV">
  <ExportFormat id="$format"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
XML

# Ardour 7.3 now and then corrupts its heap in its export's machinery and
# dies of it (an abort or a segmentation fault: one session in twenty, up to
# one in four on a busy machine, with no plug-in on the bus as with Lumivex):
# a session that dies of a signal is run again, five times at most, and said
# so.
#   session NAME SETTINGS
session() {
    local attempt code
    for attempt in 1 2 3 4 5; do
        # A bound for a session tool that hangs, not a verdict: the export is offline.
        CASE="$1 $2" SESSION_DIR="$scratch/session-$1-$attempt" timeout -k 10 120 "$lua_tool" \
            "$(dirname "$0")/tremolo-bus.lua" </dev/null >"$scratch/$1.log" 2>&1
        code=$?
        ((code > 128 && code != 137)) || return $code
        echo "Ardour died of signal $((code - 128)) in session $attempt for $1"
    done
    return $code
}

export EXPORT_DIR="$scratch/exported"
mkdir -p "$EXPORT_DIR"
status=0
while read -r name lowest highest settings; do
    echo "== $PLUGIN_FORMAT $name: $settings"
    if ! session "$name" "$settings"; then
        cat "$scratch/$name.log"
        echo "FAILED: Ardour's session for $name"
        status=1
        continue
    fi
    # The export plays the session at its tempo.
    checks=(--dc 0.5 --bpm 120)
    [[ $lowest == - ]] || checks+=(--levels "$lowest" "$highest")
    # shellcheck disable=SC2086 # the settings are words of their own
    "$gain_curve" "$EXPORT_DIR/$name.wav" "${checks[@]}" $settings || status=1
done <<<"$cases"

# The judge judges: the first export held to a depth a hundredth off fails.
read -r name _ _ settings <<<"$cases"
# shellcheck disable=SC2086 # the settings are words of their own
if [[ -f "$EXPORT_DIR/$name.wav" ]] && "$gain_curve" "$EXPORT_DIR/$name.wav" --dc 0.5 --bpm 120 $settings depth=0.51 \
    >/dev/null; then
    echo "FAILED: $name passes for a depth of 0.51 too"
    status=1
fi
exit $status
