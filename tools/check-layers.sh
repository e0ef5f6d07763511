#!/usr/bin/env bash
# The layers of src/: each folder includes only its own headers and those of
# the folders below it (app → view → surface → field → fountain, with files
# beside surface, mesh beside field, and base below everything). Prints every
# include that reaches upwards or sideways.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
  case $1 in
    app) echo 6 ;; view) echo 5 ;; surface | files) echo 4 ;; field | mesh) echo 3 ;;
    fountain) echo 2 ;; base) echo 1 ;;
    *) echo 0 ;;
  esac
}

status=0
for file in src/*/*.h src/*/*.cxx; do
  own=$(basename "$(dirname "$file")")
  [ "$(rank "$own")" -eq 0 ] && { echo "layers: $file is in no known folder" >&2; status=1; continue; }
  while IFS= read -r included; do
    other=${included%%/*}
    [ "$other" = "$own" ] && continue
    if [ "$other" = "$included" ]; then
      echo "layers: $file includes \"$included\" without its folder" >&2; status=1
    elif [ "$(rank "$other")" -eq 0 ] || [ "$(rank "$other")" -ge "$(rank "$own")" ]; then
      echo "layers: $file ($own) includes \"$included\" ($other), which is not below it" >&2
      status=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done
[ $status -eq 0 ] && echo "layers: clean"
exit $status
