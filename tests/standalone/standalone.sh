#!/usr/bin/env bash
# The standalone application as a live rig's user, and the systems it runs
# on, treat it: on an X server and a JACK server of the test's own (the
# dummy backend), its window found by its class (the name --name gives it),
# its knobs turned with xdotool. One row a run:
#   standalone.sh STANDALONE ROW
# Rows: command-line, ending-signals, saved-as-they-change, unreadable-settings,
# unwritable-settings, settings-file-kinds, display-goes-away,
# jack-stops-and-returns, no-device, copies-apart.
set -uo pipefail
app=$1 row=$2
# shellcheck source=../support/display.sh
source "$(dirname "$0")/../support/display.sh"

# Says why the test cannot run here and ends it: skipped, or failed under CI.
skip() {
    [[ "${CI:-}" == true ]] && { echo "$1 is missing, and CI=true requires it"; exit 1; }
    echo "skipped: the standalone's row $row, since $1 is missing"
    exit 77
}
for tool in jackd jack_lsp xwininfo xdotool setpriv Xvfb; do
    command -v "$tool" >/dev/null || skip "$tool (jackd2, x11-utils, xdotool, util-linux, xvfb)"
done
need_display || skip "$display_missing"

scratch=$(mktemp -d)
# Another user runs the application in some rows.
chmod 755 "$scratch"
export JACK_DEFAULT_SERVER="lumivex-standalone-$$"
server=0 apps=()
# The applications go before the server: a JACK client whose server has
# gone can hang for good.
cleanup() {
    for pid in "${apps[@]}"; do kill -9 "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    stop_server
    stop_display
    rm -rf "$scratch"
}
trap cleanup EXIT
status=0
fail() {
    echo "FAILED: $1"
    status=1
}

# Runs a check every tenth of a second until it holds, for twenty seconds at most.
eventually() {
    for _ in $(seq 200); do "$@" && return 0; sleep 0.1; done
    return 1
}
ended() { ! kill -0 "$1" 2>/dev/null; }

start_server() {
    jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 >>"$scratch/jackd.log" 2>&1 &
    server=$!
    eventually jack_lsp >/dev/null 2>&1 || { cat "$scratch/jackd.log"; echo "the JACK server did not start"; exit 1; }
}
# A server that waits on a client stuck in its cycle is killed outright.
stop_server() {
    if ((server != 0)); then
        kill "$server" 2>/dev/null
        eventually ended "$server" || kill -9 "$server" 2>/dev/null
        wait "$server" 2>/dev/null
        server=0
    fi
}
# A JACK client can hang for good on a server that is going.
jack_lsp() { timeout 5 "$(type -P jack_lsp)" "$@"; }
ports_of() { jack_lsp 2>/dev/null | grep "^$1:" | tr '\n' ' '; }
has_ports() { [[ $(ports_of "$1") == "$1:in_1 $1:in_2 $1:out_1 $1:out_2 " ]]; }

# The application's windows, by the class --name gives them: xwininfo's lines.
windows_of() { xwininfo -root -tree | grep -F "(\"$1\" \"$1\")"; }
# Its main window's title.
title_of() { windows_of "$1" | grep -o '"Lumivex[^"]*"' | grep -v '"Lumivex settings"' | head -1; }
title_says() { [[ $(title_of "$1") == *"$2"* ]]; }
title_is() { [[ $(title_of "$1") == "\"$2\"" ]]; }
has_window() { [[ -n $(title_of "$1") ]]; }
shows_alert() { windows_of "$1" | grep -qF '"Lumivex settings"'; }

# Starts the application with a home of its own, named NAME, and waits for
# its window: start_app NAME HOME [arguments...]; its pid in app_pid, its
# output in $scratch/NAME.log.
start_app() {
    local name=$1 home=$2
    shift 2
    HOME="$home" "$app" --name "$name" "$@" >"$scratch/$name.log" 2>&1 &
    app_pid=$!
    apps+=("$app_pid")
    eventually has_window "$name" || { cat "$scratch/$name.log"; fail "$name: no window"; return 1; }
}
# Sends a signal (TERM unless named) and gives the exit status; one that
# hangs on its way out is killed, and gives 124.
end_app() {
    kill -s "${2:-TERM}" "$1" 2>/dev/null
    if eventually ended "$1"; then
        wait "$1"
        return
    fi
    kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    return 124
}
expect_end() {
    local code
    end_app "$2" "${3:-TERM}"
    code=$?
    ((code == 0)) || fail "$1: after SIG${3:-TERM} the application exited with $code"
}

settings_of() { echo "$1/.config/Lumivex.settings"; }
state_in() { grep -o 'name="filterState" val="[^"]*"' "$1" 2>/dev/null; }
has_state() { [[ -n $(state_in "$1") ]]; }
whole() { grep -q '</PROPERTIES>' "$1"; }
new_home() {
    mkdir -p "$scratch/$1"
    echo "$scratch/$1"
}

# A settings file the application wrote, its plug-in state in it.
good_settings() {
    local home
    home=$(new_home good)
    start_app good "$home" || return 1
    eventually has_state "$(settings_of "$home")" || fail "no settings written while it runs"
    expect_end good "$app_pid"
    cp "$(settings_of "$home")" "$scratch/good.settings"
}

row_command_line() {
    local out code free=900
    out=$("$app" --help 2>&1) || fail "--help exited with $?"
    [[ $out == *"--name"*"--server"*"--settings"* ]] || fail "--help: $out"
    out=$("$app" --version 2>&1) || fail "--version exited with $?"
    [[ $out == "Lumivex "* ]] || fail "--version: $out"
    while read -r arguments expected; do
        # shellcheck disable=SC2086 # a word each
        out=$("$app" $arguments 2>&1)
        code=$?
        ((code == 2)) && [[ $out == *"$expected"* ]] || fail "$arguments: exit $code, $out"
    done <<'CASES'
--frobnicate unknown option '--frobnicate'
--name needs a value
--server= needs a value that is not empty
CASES
    # Over ssh without forwarding, from a unit, after the session ended.
    while xwininfo -root -display ":$free" >/dev/null 2>&1; do ((free++)); done
    out=$(DISPLAY=":$free" HOME="$scratch" "$app" 2>&1)
    code=$?
    ((code == 1)) && [[ $out == *"no X display answers at DISPLAY=:$free"* ]] ||
        fail "no display: exit $code, $out"
    [[ ! -e "$scratch/.config" ]] || fail "no display: settings were written"
}

row_ending_signals() {
    local signal home
    for signal in HUP INT QUIT TERM USR1 ALRM; do
        home=$(new_home "home-$signal")
        start_app "signal-$signal" "$home" || continue
        expect_end "SIG$signal" "$app_pid" "$signal"
        has_state "$(settings_of "$home")" && grep -q 'name="windowX"' "$(settings_of "$home")" ||
            fail "after SIG$signal the settings were not saved"
    done
}

# A knob turned; the settings on disk follow within moments, and a kill
# loses nothing.
row_saved_as_they_change() {
    local home file before geometry x y
    home=$(new_home changes)
    file=$(settings_of "$home")
    start_app changes "$home" || return
    eventually has_state "$file" || { fail "no settings written while it runs"; return; }
    before=$(state_in "$file")
    # The editor sits at the window's foot; the Depth knob's centre is
    # 64 from its left and 81 above its foot.
    geometry=$(xwininfo -id "$(windows_of changes | grep -v 'Lumivex settings' | awk '{print $1}' | head -1)")
    x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geometry")
    y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geometry")
    y=$((y + $(awk '/Height/ {print $2}' <<<"$geometry") - 1 - 81))
    x=$((x + 1 + 64))
    xdotool mousemove "$x" "$y" click --repeat 6 --delay 50 5
    state_changed() { [[ $(state_in "$file") != "$before" ]]; }
    eventually state_changed || fail "the turned knob did not reach the settings file"
    kill -9 "$app_pid"
    wait "$app_pid" 2>/dev/null
    whole "$file" || fail "the settings file is not whole after a kill"
    start_app changes-again "$home" || return
    grep -q "could not be read" "$scratch/changes-again.log" && fail "the saved settings did not read back"
    expect_end "after the kill" "$app_pid"
}

row_unreadable_settings() {
    good_settings || return
    local good_state kind home file kept
    good_state=$(state_in "$scratch/good.settings")
    while read -r kind recovers; do
        home=$(new_home "unreadable-$kind")
        file=$(settings_of "$home")
        mkdir -p "$(dirname "$file")"
        case $kind in
            cut-short-by-a-line) head -n -1 "$scratch/good.settings" >"$file" ;;
            cut-inside-a-value) head -c 300 "$scratch/good.settings" >"$file" ;;
            empty) : >"$file" ;;
            garbage) head -c 2000 /dev/zero | tr '\0' '\377' >"$file" ;;
            another-document) echo '<Parameters rateHz="5"/>' >"$file" ;;
            a-document-type)
                { echo '<!DOCTYPE PROPERTIES [<!ENTITY e "1">]>'
                  sed 's/name="shouldMuteInput" val="[^"]*"/name="shouldMuteInput" val="\&e;"/' "$scratch/good.settings"
                } >"$file" ;;
        esac
        cp "$file" "$scratch/damaged"
        start_app "$kind" "$home" || continue
        grep -q "could not be read whole" "$scratch/$kind.log" || fail "$kind: no message"
        eventually shows_alert "$kind" || fail "$kind: the window did not say so"
        expect_end "$kind" "$app_pid"
        kept=$(find "$home/.config" -name 'Lumivex.settings.unreadable-*')
        [[ -n $kept ]] && cmp -s "$kept" "$scratch/damaged" || fail "$kind: the unreadable file was not kept"
        whole "$file" || fail "$kind: no whole settings file written in its place"
        if [[ $recovers == yes && $(state_in "$file") != "$good_state" ]]; then
            fail "$kind: the plug-in's state was not recovered"
        fi
        echo "$kind: kept as $(basename "$kept")"
    done <<'CASES'
cut-short-by-a-line yes
cut-inside-a-value no
empty no
garbage no
another-document no
a-document-type yes
CASES
}

row_unwritable_settings() {
    local home
    # The settings path a folder: left alone, and said.
    mkdir -p "$scratch/a-folder"
    start_app a-folder "$scratch" --settings "$scratch/a-folder" || return
    grep -q "is a folder" "$scratch/a-folder.log" || fail "a folder: no message"
    eventually title_says a-folder "cannot save the settings" || fail "a folder: the window does not say so"
    expect_end "a folder" "$app_pid"
    [[ -d "$scratch/a-folder" && -z $(ls -A "$scratch/a-folder") ]] || fail "a folder: it was touched"

    # A home the user may not write, and no home at all: as nobody, whose
    # password entry names /nonexistent.
    home=$(new_home read-only)
    local as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups) own_copy="$scratch/Lumivex"
    # A copy another user can reach, wherever the build folder is.
    cp "$app" "$own_copy"
    chmod 755 "$own_copy"
    HOME="$home" "${as_nobody[@]}" "$own_copy" --name read-only >"$scratch/read-only.log" 2>&1 &
    app_pid=$!
    apps+=("$app_pid")
    if eventually title_says read-only "cannot save the settings: cannot make the folder $home/.config"; then
        expect_end "a read-only home" "$app_pid"
        grep -q "cannot save the settings.*Permission denied" "$scratch/read-only.log" ||
            fail "a read-only home: not said on standard error"
    else
        fail "a read-only home: the window says $(title_of read-only)"
        cat "$scratch/read-only.log"
    fi
    HOME="" "${as_nobody[@]}" "$own_copy" --name no-home >"$scratch/no-home.log" 2>&1 &
    app_pid=$!
    apps+=("$app_pid")
    if eventually title_says no-home "cannot make the folder /nonexistent/.config"; then
        expect_end "an empty HOME" "$app_pid"
    else
        fail "an empty HOME: the window says $(title_of no-home)"
        cat "$scratch/no-home.log"
    fi
}

# Files at the settings' place that are no settings file: a link (a dotfiles
# folder's) is followed and stays a link; a file larger than any settings
# file and a FIFO are left alone, and said, without a wait.
row_settings_file_kinds() {
    local home file
    home=$(new_home link)
    mkdir -p "$home/.config" "$home/dotfiles"
    ln -s ../dotfiles/Lumivex.settings "$home/.config/Lumivex.settings"
    start_app link "$home" || return
    eventually has_state "$home/dotfiles/Lumivex.settings" || fail "a link: the file it leads to was not written"
    expect_end "a link" "$app_pid"
    [[ -L "$home/.config/Lumivex.settings" ]] || fail "a link: it was replaced by a file"

    home=$(new_home large)
    file=$(settings_of "$home")
    mkdir -p "$home/.config"
    truncate -s 17M "$file"
    start_app large "$home" || return
    grep -q "more than any settings file" "$scratch/large.log" || fail "too large: no message"
    eventually title_says large "cannot save the settings" || fail "too large: the window does not say so"
    expect_end "too large" "$app_pid"
    [[ $(stat -c %s "$file") == $((17 << 20)) && -z $(tr -d '\0' <"$file" | head -c 1) ]] ||
        fail "too large: the file was written over"

    home=$(new_home fifo)
    file=$(settings_of "$home")
    mkdir -p "$home/.config"
    mkfifo "$file"
    start_app fifo "$home" || return
    grep -q "not a regular file" "$scratch/fifo.log" || fail "a FIFO: no message"
    expect_end "a FIFO" "$app_pid"
    [[ -p "$file" ]] || fail "a FIFO: it was replaced"
}

# The desktop session ends under it: the application ends too, its last
# settings saved, rather than linger unseen as a JACK client.
row_display_goes_away() {
    local ready own_display x_server home code
    ready=$(mktemp -p "$scratch")
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
    x_server=$!
    eventually test -s "$ready" || { fail "no X server of its own"; return; }
    own_display=":$(tr -d '[:space:]' <"$ready")"
    home=$(new_home session)
    DISPLAY=$own_display start_app session "$home" || return
    eventually has_state "$(settings_of "$home")" || fail "no settings written while it runs"
    kill "$x_server"
    wait "$x_server" 2>/dev/null
    if eventually ended "$app_pid"; then
        wait "$app_pid"
        code=$?
        echo "it ended with $code"
    else
        fail "it lingers without its display"
    fi
    grep -q "X display has gone" "$scratch/session.log" || fail "not said: $(cat "$scratch/session.log")"
    has_state "$(settings_of "$home")" && whole "$(settings_of "$home")" || fail "the settings were not saved"
}

# The server stopped as its user stops it (its ports disconnected first, then
# its clients told) and killed outright; each time it comes back.
row_jack_stops_and_returns() {
    local server_name=$JACK_DEFAULT_SERVER signal
    start_server
    # The server named on the command line, as a user of several would.
    JACK_DEFAULT_SERVER=elsewhere start_app rig "$(new_home rig)" --server "$server_name" || return
    eventually has_ports rig || fail "no JACK ports: $(ports_of rig)"
    for signal in TERM KILL; do
        kill -s "$signal" "$server"
        wait "$server" 2>/dev/null
        server=0
        eventually title_says rig "the JACK server has stopped" ||
            fail "SIG$signal: the stop is not shown: $(title_of rig)"
        start_server
        eventually has_ports rig || fail "SIG$signal: not joined again: $(ports_of rig)"
        eventually title_is rig Lumivex || fail "SIG$signal: still shown: $(title_of rig)"
    done
    expect_end "after the server returned" "$app_pid"
}

row_no_device() {
    if grep -q . /proc/asound/cards 2>/dev/null; then
        echo "this machine has a sound card: only joining a JACK server that starts is checked"
    fi
    start_app lone "$(new_home lone)" || return
    grep -q . /proc/asound/cards 2>/dev/null ||
        eventually title_says lone "no JACK server answers and no sound card was found" ||
        fail "no device is not said: $(title_of lone)"
    start_server
    eventually has_ports lone || fail "a JACK server that started was not joined: $(ports_of lone)"
    expect_end "no device" "$app_pid"
}

row_copies_apart() {
    local home first second
    home=$(new_home copies)
    start_app first "$home" || return
    start_app second "$home" || return
    first=$(windows_of first | grep -o '+[0-9-]*+[0-9-]*$')
    second=$(windows_of second | grep -o '+[0-9-]*+[0-9-]*$')
    [[ $first != "$second" ]] || fail "two copies opened at one place, $first"
    echo "first copy at $first, second at $second"
}

"row_${row//-/_}"
exit $status
