#!/bin/bash
# Runs a command on a virtual display of a laptop's size (1366x768), alone or
# under the window manager openbox (--window-manager), as a user's desktop
# would show the setup windows; answers the command's status.
# usage: on-display.sh [--window-manager] command [arguments...]
set -euo pipefail
manager=0
if [ "${1:-}" = --window-manager ]; then
    manager=1
    shift
fi
[ $# -gt 0 ] || { echo "usage: on-display.sh [--window-manager] command [arguments...]" >&2; exit 2; }
ready=$(mktemp -d)
trap 'rm -rf "$ready"' EXIT
export KYVO_TEST_WINDOW_MANAGER=$manager KYVO_TEST_READY=$ready
# The server's defaults make typing fail on a loaded machine:
#  -noreset: it resets whenever its last client leaves, and drops every
#   client connecting at that moment ("Can't open display"); without a window
#   manager that happens between two of the tests' clients (each helper, each
#   xdotool);
#  -r: it repeats a key held down past its repeat delay, as a key whose
#   release xdotool sends late is ("Namee" for "Name").
# openbox keeps its log and sessions in a folder of the run's own, and reads
# no configuration of the user's (XDG_CACHE_HOME, XDG_CONFIG_HOME).
# shellcheck disable=SC2016
xvfb-run -a -s "-screen 0 1366x768x24 -noreset -r" bash -c '
    set -u
    manager_pid=""
    if [ "$KYVO_TEST_WINDOW_MANAGER" = 1 ]; then
        # openbox runs its start-up command once it manages the screen.
        XDG_CACHE_HOME=$KYVO_TEST_READY/cache XDG_CONFIG_HOME=$KYVO_TEST_READY/config \
            openbox --startup "touch $KYVO_TEST_READY/managing" 2>"$KYVO_TEST_READY/openbox.log" &
        manager_pid=$!
        for _ in $(seq 600); do # 30 s at most
            [ -e "$KYVO_TEST_READY/managing" ] && break
            kill -0 "$manager_pid" 2>/dev/null || break
            sleep 0.05
        done
        if [ ! -e "$KYVO_TEST_READY/managing" ]; then
            echo "on-display.sh: openbox did not start:" >&2
            cat "$KYVO_TEST_READY/openbox.log" >&2
            exit 1
        fi
    fi
    status=0
    "$@" || status=$?
    if [ -n "$manager_pid" ]; then
        kill "$manager_pid" 2>/dev/null || true
        wait "$manager_pid" 2>/dev/null || true
    fi
    exit "$status"
' on-display "$@"
