#!/usr/bin/env bash
# The manual pages against the programs themselves: every option that a
# program's --help lists has an entry in its manual page and the page lists no
# option the program lacks; the exit statuses of flash-update-cli's --help are
# the page's; every program prints the project's version; both updaters' pages
# have their EXAMPLES, and flash-update-cli's documents every JSON field the
# program prints. The window program prints its help and version without a
# display.
#   check_man_pages.sh FLASH_UPDATE_CLI RADIO_SIM FLASH_UPDATER MAN_DIR VERSION
set -euo pipefail
cli="$1" sim="$2" gui="$3" man_dir="$4" version="$5"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Options of a --help text: --long names and -x short names at the start of an entry.
help_options() {
  grep -oE '^ +(-[a-zA-Z], )?--[a-z][a-z-]*' | grep -oE -- '--?[a-zA-Z][a-z-]*' | sort -u
}
# Options of a manual page: the --long and -x names in the tags of its .TP entries.
page_options() {
  sed 's/\\-/-/g' "$1" | awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' |
    grep -oE -- '(^|[ "])--?[a-zA-Z][a-z-]*' | grep -oE -- '--?[a-zA-Z][a-z-]*' | sort -u
}
# The statuses in the EXIT STATUS section of a manual page.
page_statuses() {
  awk '/^\.SH/ { inside = ($0 ~ /EXIT STATUS/) } inside && tag { print $2; tag = 0 } inside && /^\.TP/ { tag = 1 }' "$1" |
    sort -n
}

compare() {  # what, expected list, actual list
  local missing extra
  missing=$(comm -23 <(echo "$2") <(echo "$3"))
  extra=$(comm -13 <(echo "$2") <(echo "$3"))
  [ -z "$missing" ] || fail "$1: missing from the manual page: $(echo $missing)"
  [ -z "$extra" ] || fail "$1: in the manual page but not in --help: $(echo $extra)"
}

compare "flash-update-cli options" "$("$cli" --help | help_options)" "$(page_options "$man_dir/flash-update-cli.1.in")"
compare "radio-sim options" "$("$sim" --help | help_options)" "$(page_options "$man_dir/radio-sim.1.in")"
gui_help=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$gui" --help) || fail "flash-updater --help without a display"
compare "flash-updater options" "$(echo "$gui_help" | help_options)" "$(page_options "$man_dir/flash-updater.1.in")"

for page in flash-update-cli flash-updater; do
  grep -q '^\.SH EXAMPLES' "$man_dir/$page.1.in" || fail "$page: no EXAMPLES section"
done
# Every JSON field name the program writes ("name": in its sources) is in the page.
src_dir="$(dirname "$0")/../../app/cli"
for field in $(grep -ohE '(Text|TextIfKnown|Number|Flag|Raw)\("[a-zA-Z]+"' "$src_dir"/*.cpp | grep -oE '"[a-zA-Z]+"' | tr -d '"' | sort -u); do
  grep -qE "(^|[ (\"])$field([ ,)\"]|$)" "$man_dir/flash-update-cli.1.in" || fail "JSON field $field is not in the manual page"
done

cli_statuses=$("$cli" --help | sed -n '/^Exit status:/,$p' | grep -oE '^ +[0-9]+' | tr -d ' ' | sort)
compare "flash-update-cli exit statuses" "$cli_statuses" "$(page_statuses "$man_dir/flash-update-cli.1.in" | sort)"

[ "$("$cli" --version)" = "flash-update-cli $version" ] || fail "flash-update-cli --version: $("$cli" --version)"
[ "$("$sim" --version)" = "radio-sim $version" ] || fail "radio-sim --version: $("$sim" --version)"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$gui" --version)" = "flash-updater $version" ] ||
  fail "flash-updater --version: $("$gui" --version)"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "manual pages match the programs' options, exit statuses, JSON fields and version $version"
