#!/usr/bin/env bash
# Checks that dependencies point one way: every project include ("folder/file.h") of a source
# folder names the folder itself or one it may depend on, as the folders' READMEs say. Lists each
# include that crosses the rules, and exits 1 when there is any. Run by the test suite
# (ctest's tree.IncludesFollowTheDependencyRules) and by hand: scripts/check-includes.sh [SOURCE_DIR].
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# folder: what it may include besides itself. "platform" stands for every folder under it; a
# path ending in .h is one file allowed by name (each is named in the folder's README).
rules='
platform/rtl:
platform/data/wire: platform/rtl
platform/data/remote: platform/data/wire platform/rtl
platform/data: platform/data/wire platform/rtl
platform/ui: platform/rtl
platform/report: platform/rtl
host/framework: platform
server: platform/rtl platform/data/wire
shared: platform
lookup: host/framework platform
report_data: shared host/framework platform report_window/UNmRPrCe.h
report_window: report_data lookup shared host/framework platform
module: report_window report_data lookup shared host/framework platform
host/shell: host/framework platform server module/ModuleExports.h
'

# The folder a path belongs to: the longest folder of the rules it lies in.
folder_of() {
  local path=$1 best='' key
  while IFS=: read -r key _; do
    [ -n "$key" ] || continue
    case "$path" in "$key"/*) [ ${#key} -gt ${#best} ] && best=$key ;; esac
  done <<<"$rules"
  printf '%s' "$best"
}

allowed_for() {
  local key=$1 k rest
  while IFS=: read -r k rest; do
    [ "$k" = "$key" ] && { printf '%s' "$rest"; return; }
  done <<<"$rules"
}

crossings=0
while IFS=: read -r key _; do
  [ -n "$key" ] || continue
  allowed=$(allowed_for "$key")
  while IFS= read -r -d '' file; do
    rel=${file#"$root"/}
    [ "$(folder_of "$rel")" = "$key" ] || continue  # a file of a deeper folder of the rules
    while IFS= read -r line; do
      target=$(sed -E 's/^[0-9]+:#include "([^"]+)".*/\1/' <<<"$line")
      case "$target" in */*) ;; *) continue ;; esac  # same folder
      into=$(folder_of "$target")
      [ "$into" = "$key" ] && continue
      ok=0
      for a in $allowed; do
        case "$a" in
          *.h) [ "$target" = "$a" ] && ok=1 ;;
          *) case "$into" in "$a" | "$a"/*) ok=1 ;; esac ;;
        esac
      done
      if [ "$ok" = 0 ]; then
        echo "$rel:${line%%:*}: includes $target (${into:-outside the source folders}), which $key may not depend on"
        crossings=$((crossings + 1))
      fi
    done < <(grep -nE '^#include "' "$file" || true)
  done < <(find "$root/$key" \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
done <<<"$rules"

if [ "$crossings" -gt 0 ]; then
  echo "$crossings include(s) against the dependency rules (scripts/check-includes.sh lists the allowed ones)"
  exit 1
fi
echo "includes follow the dependency rules"
