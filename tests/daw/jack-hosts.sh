#!/usr/bin/env bash
# Linux hosts on a JACK server of the test's own (the dummy backend, a name of
# its own, in synchronous mode: every client runs every cycle, however late),
# fed a steady tone and recorded frame by frame, so that no frame is lost
# whatever the machine's load; each recording must be the engine's gain
# curve, sample by sample:
# - jalv runs the LV2 with values from its command line, then with presets
#   loaded from its console, and with the transport rolling at 120 bpm plays
#   the note divisions its labels name;
# - the standalone application (on a private Xvfb where no display is set)
#   appears as a JACK client with two inputs and two outputs, plays through,
#   and ends on SIGTERM and on SIGINT as its close button ends it, the
#   plug-in's state saved.
#   jack-hosts.sh LV2_BUNDLE STANDALONE JACK_RECORD GAIN_CURVE PLUGIN_URI
set -uo pipefail
bundle=$(cd "$1" && pwd) standalone=$2 recorder=$3 gain_curve=$4 uri=$5
# shellcheck source=../support/display.sh
source "$(dirname "$0")/../support/display.sh"

# Says why the test cannot run here and ends it: skipped, or failed under CI.
skip() {
    [[ "${CI:-}" == true ]] && { echo "$1 is missing, and CI=true requires it"; exit 1; }
    echo "skipped: the JACK hosts, since $1 is missing"
    exit 77
}
for tool in jackd jalv jack_connect jack_lsp jack_simple_client jack_transport jack_showtime; do
    command -v "$tool" >/dev/null || skip "$tool (jackd2, jalv)"
done
need_display || skip "$display_missing"

scratch=$(mktemp -d)
export JACK_DEFAULT_SERVER="lumivex-test-$$"
server=0 clients=()
# The clients go before the server: a JACK client whose server has gone can
# hang for good.
cleanup() {
    exec 6>&- 7>&-
    for pid in "${clients[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${clients[@]}"; do
        eventually ended "$pid" || kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    ((server != 0)) && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    stop_display
    rm -rf "$scratch"
}
trap cleanup EXIT
status=0
fail() {
    echo "FAILED: $1"
    status=1
}

# Runs a check every tenth of a second until it holds, for ten seconds at most.
eventually() {
    for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
    return 1
}
server_answers() { jack_lsp >/dev/null 2>&1; }
port_listed() { jack_lsp | grep -qx "$1"; }
standalone_ports() { jack_lsp | grep '^Lumivex' | tr '\n' ' '; }
standalone_ports_are() { [[ $(standalone_ports) == "$1" ]]; }
ended() { ! kill -0 "$1" 2>/dev/null; }
# The server's clock, read as jack_showtime prints it with every cycle: these
# return as soon as it shows what they wait for, or fail after five seconds.
# jack_showtime ends on neither a closed pipe nor SIGTERM.
clock_shows() {
    local clock status
    exec 5< <(exec jack_showtime 2>/dev/null)
    clock=$!
    timeout 5 awk "$1" <&5
    status=$?
    exec 5<&-
    kill -9 "$clock" 2>/dev/null
    wait "$clock" 2>/dev/null
    return $status
}
two_periods_pass() {
    clock_shows 'match($0, /frame_time = [0-9]+/) { t = substr($0, RSTART + 13, RLENGTH - 13) + 0
                 if (start == "") start = t; else if (t - start >= 512) { seen = 1; exit } }
                 END { exit !seen }'
}
transport_rolls_with_a_tempo() { clock_shows '/state: Rolling.*BBT/ { seen = 1; exit } END { exit !seen }'; }
transport_is() { clock_shows "/state: $1/ { seen = 1; exit } END { exit !seen }"; }
connect() { jack_connect "$1" "$2" || fail "jack_connect $1 $2"; }

# Synchronous, the server waits for every client before the next cycle, up to
# ten times its client timeout (five seconds): a bound for a client that
# hangs, far beyond what any load makes of a cycle, and what JACK 1.9 waits
# once, between recordings, for each client that leaves. (Freewheeling would
# wait as well, but JACK 1.9 gives its thread a second to start, and on a busy
# machine the server loses its driver.)
jackd -n "$JACK_DEFAULT_SERVER" --no-realtime --sync --timeout 500 -d dummy -r 48000 -p 256 \
    >"$scratch/jackd.log" 2>&1 &
server=$!
eventually server_answers || { cat "$scratch/jackd.log"; echo "the JACK server did not start"; exit 1; }

jack_simple_client >/dev/null 2>&1 &
clients+=($!)
eventually port_listed jack_simple_client:output1 || { echo "no tone to play"; exit 1; }

# Records the tone and a client's two outputs for four seconds of the
# server's frames, and holds the outputs to the engine with the settings
# given (the others at their defaults).
#   expect_curve WHAT OUTPUT_PREFIX [gain-curve options] [ID=VALUE ...]
expect_curve() {
    local what=$1 outputs=$2 file
    shift 2
    file=$(mktemp -p "$scratch" --suffix=.wav recording-XXXXXX)
    echo "== $what"
    if ! "$recorder" "$file" 4 jack_simple_client:output1 jack_simple_client:output2 "${outputs}1" "${outputs}2"; then
        fail "$what: no recording of $outputs"
        return 1
    fi
    "$gain_curve" "$file" "$@" || fail "$what"
}

# jalv's controls for settings: -c lumivex_ID=VALUE for each ID=VALUE.
controls() {
    printf -- '-c lumivex_%s ' "$@"
}

# Sends a client a signal (TERM unless named) and gives its exit status; one
# that hangs on its way out is killed, and gives 124.
end_client() {
    kill -s "${2:-TERM}" "$1" 2>/dev/null
    if eventually ended "$1"; then
        wait "$1"
        return
    fi
    kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    return 124
}

# One jalv at a time, its console on a FIFO, fed the tone.
jalv_pid=0
start_jalv() {
    stop_jalv
    rm -f "$scratch/jalv.in"
    mkfifo "$scratch/jalv.in"
    # Line-buffered, so that its console's answers reach the log as it gives them.
    LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2" stdbuf -oL jalv -s -n lumivex-jalv "$@" "$uri" \
        <"$scratch/jalv.in" >"$scratch/jalv.log" 2>&1 &
    jalv_pid=$!
    clients+=($!)
    exec 7>"$scratch/jalv.in"
    eventually port_listed lumivex-jalv:audio_in_1 || { cat "$scratch/jalv.log"; fail "jalv did not start"; return 1; }
    # Its console answers once the plug-in runs.
    local printed
    printed=$(jalv_controls_printed)
    echo controls >&7
    eventually jalv_printed_more_than "$printed" || { cat "$scratch/jalv.log"; fail "jalv did not run"; return 1; }
    connect jack_simple_client:output1 lumivex-jalv:audio_in_1 &&
        connect jack_simple_client:output2 lumivex-jalv:audio_in_2
}
stop_jalv() {
    if ((jalv_pid != 0)); then
        exec 7>&-
        end_client "$jalv_pid" 2>/dev/null
        jalv_pid=0
    fi
}
# jalv reads its presets when it lists them, and prints its controls once it
# has sent a preset's values; the plug-in takes them in its next block, which
# has run once the server has run two periods more.
jalv_controls_printed() { grep -c 'lumivex_sync = ' "$scratch/jalv.log"; }
jalv_printed_more_than() { (($(jalv_controls_printed) > $1)); }
preset() {
    local printed
    printed=$(jalv_controls_printed)
    echo presets >&7
    echo "preset $uri:preset-$1" >&7
    eventually jalv_printed_more_than "$printed" || { fail "jalv did not load preset $1"; return 1; }
    two_periods_pass || { fail "the JACK server stopped running"; return 1; }
}

# Free rates, from the command line, and from presets (loaded into a jalv
# given no values: it sends those again over a preset).
free="sync=0 rateHz=5 shape=2 depth=1"
# shellcheck disable=SC2046,SC2086 # a word each
start_jalv $(controls $free) && expect_curve "jalv -c lumivex_rateHz=5" lumivex-jalv:audio_out_ $free
start_jalv && preset helicopter &&
    expect_curve "jalv, preset Helicopter" lumivex-jalv:audio_out_ sync=0 rateHz=14 shape=0.2 depth=1 phase=0.25
preset vintage-amp &&
    expect_curve "jalv, preset Vintage Amp" lumivex-jalv:audio_out_ sync=0 rateHz=5.5 shape=1.8 depth=0.5

# The transport rolling at 120 bpm: divisions by their labels' values.
mkfifo "$scratch/transport.in"
jack_transport <"$scratch/transport.in" >/dev/null 2>&1 &
clients+=($!)
exec 6>"$scratch/transport.in"
printf 'master\ntempo 120\nplay\n' >&6
transport_rolls_with_a_tempo || fail "the transport did not roll at a tempo"
# jalv tells the plug-in about the transport only when it changes, and what
# changes as it starts is lost (its first cycles come before it runs): the
# transport stopped and rolling again once jalv runs reaches the plug-in in
# jalv's next cycle, which has run two periods later.
show_jalv_the_transport() {
    local state
    for state in stop:Stopped play:Rolling; do
        echo "${state%:*}" >&6
        transport_is "${state#*:}" && two_periods_pass ||
            { fail "the transport did not ${state%:*}"; return 1; }
    done
}
while read -r label index; do
    synced="sync=1 rateSync=$index shape=2 depth=1"
    # shellcheck disable=SC2046,SC2086 # a word each
    start_jalv $(controls $synced) && show_jalv_the_transport &&
        expect_curve "jalv at 120 bpm, division $label" lumivex-jalv:audio_out_ --bpm 120 $synced
done <<'DIVISIONS'
1/8 2
1/4 4
1/2 6
DIVISIONS
stop_jalv

# The standalone, as a user who once unmuted its input: on the JACK server it finds.
for signal in TERM INT; do
    home="$scratch/home-$signal"
    mkdir -p "$home/.config"
    cat >"$home/.config/Lumivex.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
XML
    HOME="$home" "$standalone" >"$scratch/standalone.log" 2>&1 &
    app=$!
    clients+=($!)
    expected="Lumivex:in_1 Lumivex:in_2 Lumivex:out_1 Lumivex:out_2 "
    if ! eventually standalone_ports_are "$expected"; then
        fail "the standalone's JACK ports: $(standalone_ports)"
        cat "$scratch/standalone.log"
        end_client "$app"
        eventually standalone_ports_are "" || fail "the standalone's ports outlived it: $(standalone_ports)"
        continue
    fi
    connect jack_simple_client:output1 Lumivex:in_1 && connect jack_simple_client:output2 Lumivex:in_2
    # Its defaults, synced with no host to give a tempo: it holds the rate it starts at.
    [[ $signal == TERM ]] && expect_curve "the standalone on JACK, its defaults" Lumivex:out_
    end_client "$app" "$signal"
    code=$?
    if ((code == 124)); then
        fail "SIG$signal did not end the standalone application"
    elif ((code != 0)); then
        fail "after SIG$signal the standalone application exited with $code"
    fi
    grep -q 'name="filterState"' "$home/.config/Lumivex.settings" ||
        fail "after SIG$signal the plug-in's state was not saved"
    echo "SIG$signal: the standalone ended with $code, its settings saved"
    # Its client leaves with it; the next one must not take these ports for its own.
    eventually standalone_ports_are "" || fail "the standalone's ports outlived it: $(standalone_ports)"
done
exit $status
