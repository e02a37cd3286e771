#!/bin/bash
# Pictures of the setup windows as GTK draws them on a virtual display: the
# "ConfigDSN" window with its advanced view closed and open, the alert of an
# OK without a name, and the "DriverConnect" window. kyvo-setup refuses to
# save a blank picture; this script checks that each one is a PNG file.
# The pictures stay in the output folder for review.
# usage: screenshots.sh path/to/kyvo-setup output-folder
set -euo pipefail
helper=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
# Nothing of the user's data sources is read: an empty home.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home ODBCINI=$home/.odbc.ini ODBCSYSINI=$home
unset KYVO_SETUP_SCRIPT
# GTK keeps its caches for the life of the process: no leak report.
export ASAN_OPTIONS=detect_leaks=0
xvfb-run -a -s "-screen 0 1280x1400x24" "$helper" --screenshots "$out"
for picture in ConfigDSN.png ConfigDSN-advanced.png alert.png DriverConnect.png; do
    file=$out/$picture
    if [ ! -s "$file" ] || [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" != "89504e47" ]; then
        echo "no picture $file" >&2
        exit 1
    fi
    echo "$file: $(stat -c %s "$file") bytes"
done
