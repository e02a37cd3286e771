#!/usr/bin/env bash
# Checks that the toolbox's libraries form layers: given the static libraries
# from the bottom layer to the top, no library may use a symbol that only a
# library above it defines. Usage: check-layers.sh NM LIB...
set -euo pipefail
nm_tool=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
defined() { "$nm_tool" -g --defined-only "$1" 2>/dev/null | awk 'NF == 3 { print $3 }' | sort -u; }
used() { "$nm_tool" -u "$1" 2>/dev/null | awk '$1 == "U" { print $2 }' | sort -u; }
libs=("$@")
status=0
for ((i = 0; i < ${#libs[@]}; ++i)); do
  below=$work/below.$i
  : >"$below"
  for ((j = 0; j <= i; ++j)); do defined "${libs[j]}" >>"$below"; done
  sort -u -o "$below" "$below"
  for ((j = i + 1; j < ${#libs[@]}; ++j)); do
    defined "${libs[j]}" | comm -12 - <(used "${libs[i]}") | comm -23 - "$below" >"$work/up" || true
    if [[ -s $work/up ]]; then
      echo "$(basename "${libs[i]}") uses symbols of the layer above it, $(basename "${libs[j]}"):"
      head -n 20 "$work/up" | c++filt | sed 's/^/  /'
      status=1
    fi
  done
done
[[ $status -eq 0 ]] && echo "${#libs[@]} layers, no use upwards"
exit $status
