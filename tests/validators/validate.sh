#!/usr/bin/env bash
# Runs a plug-in validator on the built bundle:
#   validate.sh steinberg|pluginval PATH/TO/Lumivex.vst3/Contents/<arch>/Lumivex.so
# The tools come from VST3_VALIDATOR and PLUGINVAL. Without one the test is
# skipped (exit 77), unless CI=true, where a missing tool is a failure.
set -uo pipefail
kind=$1
bundle=$(cd "$(dirname "$2")/../.." && pwd)

case $kind in
steinberg)
    variable=VST3_VALIDATOR
    tool=${VST3_VALIDATOR:-}
    args=(-e "$bundle")
    ;;
pluginval)
    variable=PLUGINVAL
    tool=${PLUGINVAL:-}
    args=(--strictness-level 10 --validate "$bundle")
    ;;
*)
    echo "unknown validator '$kind'"
    exit 2
    ;;
esac

# Says why the validator cannot run here and ends: skipped, or failed under CI.
skip() {
    if [[ "${CI:-}" == true ]]; then
        echo "$1, and CI=true requires it"
        exit 1
    fi
    echo "skipped: $kind, since $1"
    exit 77
}
[[ -n "$tool" && -x "$tool" ]] ||
    skip "$variable does not name a validator (tools/run-tests.sh sets it from ../shared/tools)"
# pluginval opens the editor: on the display set, or a private Xvfb.
# shellcheck source=../support/display.sh
source "$(dirname "$0")/../support/display.sh"
if [[ $kind == pluginval ]]; then
    need_display || skip "$display_missing is missing"
fi

# Both tools write settings and logs into HOME.
scratch=$(mktemp -d)
trap 'stop_display; rm -rf "$scratch"' EXIT
HOME="$scratch" "$tool" "${args[@]}" >"$scratch/log" 2>&1
status=$?

grep -E "^Result: |^SUCCESS|^FAILED" "$scratch/log"
if ((status != 0)); then
    echo "$kind failed (exit status $status); the failing lines:"
    grep -n -i -E "fail|error|!!!" "$scratch/log" | head -60
    exit 1
fi
