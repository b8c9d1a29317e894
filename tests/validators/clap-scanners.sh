#!/usr/bin/env bash
# The CLAP as real hosts' scanners see it:
#   clap-scanners.sh clap-info CLAP_FILE CLAP_INFO FRESH_STATE   the descriptor,
#       parameters in their own ranges, ports, and the state and params
#       extensions, as the clap-info scanner lists them from a created,
#       activated instance: its saved state is as long as FRESH_STATE, what
#       a fresh instance saves
#   clap-scanners.sh qtractor CLAP_FILE         Qtractor's own plug-in scanner
set -uo pipefail
mode=$1 clap=$2

skip() {
    [[ "${CI:-}" == true ]] && { echo "$1 is missing, and CI=true requires it"; exit 1; }
    echo "skipped: $2, since $1 is missing"
    exit 77
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Both write settings into the home folder.
export HOME=$scratch

case $mode in
clap-info)
    tool=$3
    [[ -x "$tool" ]] || skip "clap-info (../shared/tools)" "the clap-info scan"
    command -v jq >/dev/null || skip "jq" "the clap-info scan"
    "$tool" "$clap" >"$scratch/info.json" || { echo "clap-info failed"; exit 1; }
    plugin='.plugins[0]'
    params="$plugin.extensions[\"clap.params\"]"
    ports="$plugin.extensions[\"clap.audio-ports\"]"
    param() { jq -c "$params[\"param-info\"][] | select(.name == \"$1\") | $2" "$scratch/info.json"; }
    status=0
    expect() {
        local what=$1 got=$2 wanted=$3
        if [[ "$got" == "$wanted" ]]; then
            echo "$what: $got"
        else
            echo "FAILED: $what is $got, expected $wanted"
            status=1
        fi
    }
    expect "id" "$(jq -r "$plugin.descriptor.id" "$scratch/info.json")" "com.glimmerfold.lumivex"
    expect "features" "$(jq -c "$plugin.descriptor.features" "$scratch/info.json")" '["audio-effect","tremolo","stereo"]'
    expect "parameters" "$(jq "$params[\"param-count\"]" "$scratch/info.json")" 9
    expect "Rate (Hz) range" "$(param "Rate (Hz)" '[.values.min, .values.max] | map(. * 100 | round / 100)')" "[0.1,20]"
    expect "Rate (Sync) range and default" "$(param "Rate (Sync)" '[.values.min, .values.max, .values.default]')" "[0,9,3]"
    expect "Bypass flags" "$(param "Bypass" '.flags | index("bypass") != null')" true
    expect "ports" "$(jq -c "[$ports[\"input-ports\"][].\"channel-count\", $ports[\"output-ports\"][].\"channel-count\"]" \
        "$scratch/info.json")" "[2,2]"
    # clap-info tells how much a save wrote, not what: as much as a fresh
    # instance's state (the raw CLAP host holds the bytes to it and restores them).
    expect "state saved, in bytes" "$(jq "$plugin.extensions[\"clap.state\"][\"bytes-written\"]" "$scratch/info.json")" \
        "$(stat -c %s "$4")"
    exit $status
    ;;
qtractor)
    # Wherever the system put it: by the package's own list of files, or in
    # the folders programs' helpers live in.
    scanner=$({
        dpkg -L qtractor 2>/dev/null
        find /usr/lib /usr/libexec /usr/local/lib -name qtractor_plugin_scan 2>/dev/null
    } | grep '/qtractor_plugin_scan$' | while read -r found; do [[ -x "$found" ]] && echo "$found"; done | head -n 1)
    [[ -n "$scanner" ]] || skip "Qtractor's plug-in scanner (qtractor)" "the Qtractor scan"
    line=$(echo "CLAP:$clap" | timeout 60 "$scanner" 2>/dev/null | head -1)
    echo "$line"
    # Name, audio ins and outs, MIDI ins and outs, parameters and outputs, a
    # window, extra settings, real-time.
    [[ "$line" == "CLAP|Lumivex|2:2|0:0|9:0|GUI,EXT,RT|$clap|"* ]] || { echo "FAILED: not the line expected"; exit 1; }
    ;;
esac
