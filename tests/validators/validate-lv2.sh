#!/usr/bin/env bash
# Debian's LV2 validator (lv2_validate, from lv2-dev, with sordi's
# sord_validate) on the built bundle's own Turtle files, against the LV2
# schemas it adds itself: any error fails.
#   validate-lv2.sh PATH/TO/Lumivex.lv2
set -uo pipefail
bundle=$1
if ! command -v lv2_validate >/dev/null || ! command -v sord_validate >/dev/null; then
    if [[ "${CI:-}" == true ]]; then
        echo "lv2_validate or sord_validate is missing, and CI=true requires them"
        exit 1
    fi
    echo "skipped: the LV2 validation, since lv2_validate (lv2-dev) or sord_validate (sordi) is missing"
    exit 77
fi
cd "$bundle" || exit 1
log=$(lv2_validate ./*.ttl 2>&1)
summary=$(grep -E "^Found [0-9]+ errors" <<<"$log")
echo "${summary:-lv2_validate printed no summary}"
if [[ "$summary" != "Found 0 errors"* ]]; then
    grep -E "^error|^warning" -A3 <<<"$log" | head -60
    exit 1
fi
