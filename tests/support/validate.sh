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
    if [[ -z "${DISPLAY:-}" ]]; then
        if [[ -n "${LUMIVEX_REQUIRE_DISPLAY:-}" ]]; then
            echo "no DISPLAY for pluginval's editor tests, though the test run promised one"
            exit 1
        fi
        echo "no DISPLAY: pluginval runs without its editor tests"
        args=(--skip-gui-tests "${args[@]}")
    fi
    ;;
*)
    echo "unknown validator '$kind'"
    exit 2
    ;;
esac

if [[ -z "$tool" || ! -x "$tool" ]]; then
    if [[ "${CI:-}" == true ]]; then
        echo "$variable does not name a validator, and CI=true requires one"
        exit 1
    fi
    echo "skipped: $variable does not name a validator (tools/run-tests.sh sets it from ../shared/tools)"
    exit 77
fi

# Both tools write settings and logs into HOME.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
HOME="$scratch" "$tool" "${args[@]}" >"$scratch/log" 2>&1
status=$?

grep -E "^Result: |^SUCCESS|^FAILED" "$scratch/log"
if ((status != 0)); then
    echo "$kind failed (exit status $status); the failing lines:"
    grep -n -i -E "fail|error|!!!" "$scratch/log" | head -60
    exit 1
fi
