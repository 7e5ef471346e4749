#!/usr/bin/env bash
# The bash completions against the programs: the options offered for update
# are exactly those flash-update-cli's --help lists, and the window program's
# those of its own --help; commands, ports (from a fake /dev), .ruf files and
# settings files are completed where they are wanted.
#   check_completion.sh FLASH_UPDATE_CLI FLASH_UPDATER COMPLETION_DIR
set -euo pipefail
cli="$(realpath "$1")" gui="$(realpath "$2")" completions="$(realpath "$3")"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# shellcheck source=/dev/null
source "$completions/flash-update-cli"
# shellcheck source=/dev/null
source "$completions/flash-updater"

# The sorted completions of a command line; the last word is completed ("" for a new one).
complete_line() {
  local function=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function"
  printf '%s\n' "${COMPREPLY[@]}" | sort -u | sed '/^$/d'
}
help_options() { grep -oE '^ +(-[a-zA-Z], )?--[a-z][a-z-]*' | grep -oE -- '--?[a-zA-Z][a-z-]*' | sort -u; }
expect() {  # what, expected (one a line), actual
  [ "$2" = "$3" ] || fail "$1: expected [$(echo $2)], got [$(echo $3)]"
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p dev/serial/by-id firmware
touch dev/ttyUSB0 dev/ttyACM1 730_new.ruf notes.txt firmware/710.ruf radio.ini
ln -s ../../ttyUSB0 dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1234567-if00-port0
export FLASH_UPDATER_DEV_DIR="$work/dev"

expect "update's options" "$("$cli" --help | help_options)" \
  "$(complete_line _flash_update_cli flash-update-cli update 730_new.ruf -)"
expect "the window's options" "$("$gui" --help | help_options)" "$(complete_line _flash_updater flash-updater -)"
expect "commands" "$(printf '%s\n' check identify ports report update verify)" "$(complete_line _flash_update_cli flash-update-cli '')"
expect "ports' options" "$(printf '%s\n' --help --json --version -V -h | sort)" \
  "$(complete_line _flash_update_cli flash-update-cli ports -)"
expect "files" "$(printf '%s\n' 730_new.ruf dev firmware)" "$(complete_line _flash_update_cli flash-update-cli update -q '')"
expect "one file only" "" "$(complete_line _flash_update_cli flash-update-cli check 730_new.ruf '')"
expect "ports" "$(printf '%s\n' "$work/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1234567-if00-port0" \
  "$work/dev/ttyACM1" "$work/dev/ttyUSB0")" "$(complete_line _flash_update_cli flash-update-cli update x.ruf -p "$work/dev/")"
expect "another device path" "$work/notes.txt" "$(complete_line _flash_update_cli flash-update-cli update x.ruf -p "$work/no")"
expect "COM ports" "$(printf '%s\n' COM1 COM10 COM11 COM12 COM13 COM14 COM15)" \
  "$(complete_line _flash_update_cli flash-update-cli identify --port COM1)"
expect "--port=" "COM2" "$(complete_line _flash_update_cli flash-update-cli update --port = COM2)"
expect "settings files" "$(printf '%s\n' radio.ini)" "$(complete_line _flash_update_cli flash-update-cli update --config r)"
expect "window commands" "$(printf '%s\n' 32770 32778 32784)" "$(complete_line _flash_updater flash-updater --command '')"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the completions offer what the programs take"
