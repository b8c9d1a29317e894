#!/usr/bin/env bash
# Runs a fuzzer for a bounded time: its committed seeds first (valid and
# broken blocks, and every input that once found a fault), then new inputs,
# made with the tokens of its dictionary where it has one.
#   run-fuzzer.sh FUZZER SEEDS SECONDS WORKDIR [DICTIONARY]
# New corpus entries and any crashing input land in WORKDIR, never in SEEDS.
set -uo pipefail
fuzzer=$1 seeds=$2 seconds=$3 work=$4
dictionary=()
if (($# > 4)); then
    dictionary=(-dict="$5")
fi

rm -rf "$work"
mkdir -p "$work/corpus"
# An input that hangs runs for ever, so a long timeout still finds it; a short
# one would also take a busy machine's pause (another process swapping, a
# symbolizer's report) for a hang.
"$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=120 -rss_limit_mb=4096 -print_final_stats=1 \
    "${dictionary[@]}" -artifact_prefix="$work/" "$work/corpus" "$seeds" >"$work/log" 2>&1
status=$?

grep -E "^stat::number_of_executed_units|^stat::new_units_added|Done [0-9]+ runs" "$work/log"
if ((status != 0)); then
    grep -E "fault:|ERROR:|SUMMARY:|Test unit written" "$work/log" | head -20
    for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
        [[ -f "$artifact" ]] || continue
        echo "input that found it ($artifact), first bytes:"
        head -c 256 "$artifact" | od -A d -c | head -12
    done
    exit 1
fi
