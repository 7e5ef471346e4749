#!/usr/bin/env bash
# The manual pages against the programs themselves: every option that a
# program's --help lists has an entry in its manual page and the page lists no
# option the program lacks; the exit statuses of flash-update-cli's --help are
# the page's; both programs print the project's version.
#   check_man_pages.sh FLASH_UPDATE_CLI RADIO_SIM MAN_DIR VERSION
set -euo pipefail
cli="$1" sim="$2" man_dir="$3" version="$4"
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

cli_statuses=$("$cli" --help | sed -n '/^Exit status:/,$p' | grep -oE '^ +[0-9]+' | tr -d ' ' | sort)
compare "flash-update-cli exit statuses" "$cli_statuses" "$(page_statuses "$man_dir/flash-update-cli.1.in" | sort)"

[ "$("$cli" --version)" = "flash-update-cli $version" ] || fail "flash-update-cli --version: $("$cli" --version)"
[ "$("$sim" --version)" = "radio-sim $version" ] || fail "radio-sim --version: $("$sim" --version)"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "manual pages match the programs' options, exit statuses and version $version"
