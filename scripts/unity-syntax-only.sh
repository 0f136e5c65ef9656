#!/usr/bin/env bash
# Compiler and linker launcher of scripts/unity-check.sh. A unity unit
# (Unity/unity_N_cxx.cxx) is only parsed and checked (-fsyntax-only), which is all that a
# file-scope name clash needs, and its object file is left empty; every other compile runs
# as given. A link runs as given, and one that fails (it takes the empty objects) leaves an
# empty file in its place: the check links nothing it needs, except the build tools, whose
# objects are real.
out=""
unit=0
compile=0
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    -o) out="${args[i + 1]}" ;;
    -c) compile=1 ;;
    */Unity/unity_*_cxx.cxx) unit=1 ;;
  esac
done
if [ "$compile" = 1 ]; then
  if [ "$unit" = 1 ] && [ -n "$out" ]; then
    "$@" -fsyntax-only && : > "$out"
  else
    exec "$@"
  fi
elif ! "$@" 2> /dev/null; then
  [ -n "$out" ] && : > "$out"
fi
