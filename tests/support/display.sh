# shellcheck shell=bash disable=SC2034 # display_missing is read by the script that sources this
# A display for a test that needs one, sourced by its script: the one set, or
# else a private Xvfb that lasts until the script calls stop_display.
#   need_display || skip "$display_missing is missing"

display_server=0
display_missing=""

# Sets DISPLAY; fails with the reason in display_missing where none can be had.
need_display() {
    [[ -n "${DISPLAY:-}" ]] && return 0
    if ! command -v Xvfb >/dev/null; then
        display_missing="a display (DISPLAY is not set, and Xvfb, from Debian's xvfb, is not installed)"
        return 1
    fi
    # Xvfb picks a free display and writes its number once it accepts clients.
    local ready
    ready=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$ready" >/dev/null 2>&1 &
    display_server=$!
    for _ in $(seq 100); do
        [[ -s "$ready" ]] && break
        kill -0 "$display_server" 2>/dev/null || break
        sleep 0.1
    done
    if [[ ! -s "$ready" ]]; then
        rm -f "$ready"
        stop_display
        display_missing="a display (DISPLAY is not set, and Xvfb gave none within ten seconds)"
        return 1
    fi
    DISPLAY=":$(tr -d '[:space:]' <"$ready")"
    export DISPLAY
    rm -f "$ready"
}

stop_display() {
    if ((display_server != 0)); then
        kill "$display_server" 2>/dev/null
        wait "$display_server" 2>/dev/null
        display_server=0
    fi
}
