#!/bin/bash
# Pictures of the setup windows as GTK draws them on a virtual display of a
# laptop's size (1366x768): both windows with their advanced view closed and
# open, the connection test at work, and the alert of an OK without a name;
# kyvo-setup also types into them (Tab round each view, text, Return, Escape),
# tests a connection to a server that never answers and cancels it, and fails
# when a key or Cancel does not do its work (GtkToolkit.h). It refuses
# to save a blank picture; this script checks that each one is a PNG file that
# fits the screen with room for a window manager's title bar.
# The pictures are made and checked in a folder of the run's own beside the
# output folder, so that runs at the same time keep apart; a run that passes
# leaves its pictures in the output folder for review, one that fails in its
# own folder.
# usage: screenshots.sh path/to/kyvo-setup output-folder
set -euo pipefail
helper=$1
out=$2
run=$(mktemp -d "$out.XXXXXX")
# Nothing of the user's data sources is read: an empty home.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home ODBCINI=$home/.odbc.ini SYSODBCINI=$home/odbc.ini
unset KYVO_SETUP_SCRIPT
# GTK keeps its caches for the life of the process: no leak report.
export ASAN_OPTIONS=detect_leaks=0
screen_width=1366
screen_height=768
title_bar=48
xvfb-run -a -s "-screen 0 ${screen_width}x${screen_height}x24" "$helper" --screenshots "$run"
# A big-endian 32-bit number of the PNG header at a byte offset.
number() { od -An -tu1 -j "$2" -N 4 "$1" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }'; }
for picture in ConfigDSN.png ConfigDSN-advanced.png ConfigDSN-testing.png alert.png DriverConnect.png DriverConnect-advanced.png; do
    file=$run/$picture
    if [ ! -s "$file" ] || [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" != "89504e47" ]; then
        echo "no picture $file" >&2
        exit 1
    fi
    width=$(number "$file" 16)
    height=$(number "$file" 20)
    echo "$file: ${width}x${height}, $(stat -c %s "$file") bytes"
    if [ "$width" -gt "$screen_width" ] || [ "$((height + title_bar))" -gt "$screen_height" ]; then
        echo "$picture does not fit a ${screen_width}x${screen_height} screen" >&2
        exit 1
    fi
done
# Another run may put its own pictures there at the same moment: then they stay.
{ rm -rf "$out" && mv -T "$run" "$out"; } 2>/dev/null || rm -rf "$run"
