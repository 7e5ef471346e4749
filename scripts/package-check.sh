#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh built: its desktop entry
# and metainfo validate, lintian finds no error and no missing hardening, it
# installs with apt-get, the installed programs start from /usr/bin (the
# window's help and version without a display), their manual pages have
# examples, the bash completions complete, the command line's README is with
# the documentation, the programs update the simulated radio with the
# installed sample file (settings and logs in the user's own folders), and the
# package removes and purges without leaving a file.
# Installs the package on this machine for the check and purges it again;
# run as root (or with sudo).
#   scripts/package-check.sh [PACKAGE.deb]   (default: the one in build/release)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh lintian desktop-file-utils appstream man-db

if [ $# -gt 0 ]; then
  deb="$(realpath "$1")"
else
  debs=(build/release/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package-check: expected one .deb in build/release (run scripts/package.sh)" >&2; exit 1; }
  deb="$(realpath "${debs[0]}")"
fi
name="$(dpkg-deb --field "$deb" Package)"
version="$(dpkg-deb --field "$deb" Version)"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

work="$(mktemp -d /tmp/package-check-XXXXXX)"
chmod 755 "$work"
sim_pid=""
cleanup() {
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
  if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "ok installed"; then
    apt_get purge "$name" >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

step() { echo "== package-check: $*"; }
fail() { echo "package-check: FAILED: $*" >&2; exit 1; }
apt_get() { DEBIAN_FRONTEND=noninteractive $SUDO apt-get -y -qq "$@"; }

step "$deb ($name $version)"
dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/contents"
mkdir "$work/root"
dpkg-deb --extract "$deb" "$work/root"

step "desktop entry and metainfo"
desktop=("$work"/root/usr/share/applications/*.desktop)
metainfo=("$work"/root/usr/share/metainfo/*.metainfo.xml)
[ ${#desktop[@]} -eq 1 ] && [ -f "${desktop[0]}" ] || fail "no desktop entry in the package"
[ ${#metainfo[@]} -eq 1 ] && [ -f "${metainfo[0]}" ] || fail "no metainfo in the package"
desktop-file-validate "${desktop[0]}"
# Exec takes no file: the window program reads no file from its command line
# (any argument there turns error checking off).
grep -qx 'Exec=flash-updater' "${desktop[0]}" || fail "Exec line: $(grep '^Exec=' "${desktop[0]}")"
icon="$(sed -n 's/^Icon=//p' "${desktop[0]}")"
for size in 16x16 32x32 48x48 64x64 128x128 256x256; do
  png="$work/root/usr/share/icons/hicolor/$size/apps/$icon.png"
  [ -f "$png" ] || fail "no $size icon $icon.png"
  file "$png" | grep -q "PNG image data, ${size/x/ x }, " || fail "$size icon: $(file -b "$png")"
done
[ -f "$work/root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon.svg"
appstreamcli validate --no-net "${metainfo[0]}"

# The window names this desktop file as its own, so that docks match them.
grep -qa "$(basename "${desktop[0]}" .desktop)" "$work/root/usr/bin/flash-updater" ||
  fail "flash-updater does not name its desktop file $(basename "${desktop[0]}")"

step "files beside the programs"
for path in /usr/share/bash-completion/completions/flash-update-cli /usr/share/bash-completion/completions/flash-updater \
  /usr/share/doc/flash-updater/flash-update-cli.md /usr/share/doc/flash-updater/README.md; do
  grep -qx "$path" "$work/contents" || fail "$path is not in the package"
done
for page in flash-update-cli flash-updater; do
  zcat "$work/root/usr/share/man/man1/$page.1.gz" | grep -q '^\.SH EXAMPLES' || fail "$page(1) has no EXAMPLES"
done
zcat "$work/root/usr/share/man/man1/flash-update-cli.1.gz" | grep -q '^\.SH JSON OUTPUT' ||
  fail "flash-update-cli(1) does not document its JSON"

step "lintian"
status=0
lintian --fail-on error --display-info "$deb" >"$work/lintian.out" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.out" || true
[ "$status" -eq 0 ] || fail "lintian reports errors (status $status)"
! grep -E 'hardening-no-(bindnow|fortify-functions|relro|pie)' "$work/lintian.out" || fail "the programs lack hardening"

step "install"
if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "ok installed"; then
  apt_get purge "$name" >/dev/null
fi
status=0
apt_get install --no-install-recommends "$deb" >"$work/install.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/install.out"; fail "apt-get install ended with status $status"; }
grep -E '^(Unpacking|Setting up) ' "$work/install.out" || true
dpkg-query -W -f='${Status}' "$name" | grep -q "install ok installed" || fail "$name is not installed"

step "the installed programs"
cd "$work"
# The settings and logs the programs write go to a home of the check's own.
export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_STATE_HOME
for program in flash-updater flash-update-cli radio-sim; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
  man -w "$program" >/dev/null || fail "no manual page for $program"
done
[ "$(/usr/bin/flash-update-cli --version)" = "flash-update-cli $version" ] ||
  fail "flash-update-cli --version: $(/usr/bin/flash-update-cli --version)"
[ "$(/usr/bin/radio-sim --version)" = "radio-sim $version" ] || fail "radio-sim --version: $(/usr/bin/radio-sim --version)"
/usr/bin/radio-sim --help >"$work/sim-help" || fail "radio-sim --help"
grep -q '^usage: radio-sim' "$work/sim-help" || fail "radio-sim --help: $(head -1 "$work/sim-help")"
gui_version="$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= /usr/bin/flash-updater --version)" ||
  fail "flash-updater --version without a display"
[ "$gui_version" = "flash-updater $version" ] || fail "flash-updater --version: $gui_version"
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= /usr/bin/flash-updater --help | grep -q '^Usage: flash-updater' ||
  fail "flash-updater --help without a display"
echo "from /usr/bin: $(/usr/bin/flash-update-cli --version), $gui_version, $(/usr/bin/radio-sim --version), manual pages found"

# The installed completion, as bash loads it when the command is first completed.
completed="$(bash -c 'source /usr/share/bash-completion/completions/flash-update-cli
  COMP_WORDS=(flash-update-cli up); COMP_CWORD=1; _flash_update_cli; echo "${COMPREPLY[*]}"')"
[ "$completed" = "update" ] || fail "the completion of 'flash-update-cli up': '$completed'"
/usr/bin/flash-update-cli ports --json | grep -q '^{"schema":1,"ports":\[' || fail "ports --json"

# The window program under the offscreen platform: still running when stopped
# after a few seconds (timeout's status 124), rather than ended or crashed.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 /usr/bin/flash-updater >"$work/gui.out" 2>&1 || status=$?
[ "$status" -eq 124 ] || { cat "$work/gui.out"; fail "flash-updater ended with status $status before it was stopped"; }
echo "flash-updater ran for 3 s on the offscreen platform until stopped"

sample="/usr/share/$name/730_sample.ruf"
/usr/bin/flash-update-cli check "$sample" >"$work/check.out" || { cat "$work/check.out"; fail "check $sample"; }
grep -q '^Model number: 730 ' "$work/check.out" || { cat "$work/check.out"; fail "check did not report model 730"; }
echo "check $sample: $(tail -1 "$work/check.out")"
/usr/bin/flash-update-cli check --json "$sample" | grep -q '^{"schema":1,.*"model":730,.*"sound":true' ||
  fail "check --json $sample"

# An update of the simulated radio with the installed sample file: the
# installed programs at both ends of a pseudo-terminal.
/usr/bin/radio-sim --link "$work/radio" --exit-after-idle-ms 20000 >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/radio" ] && break; sleep 0.05; done
[ -e "$work/radio" ] || { cat "$work/sim.out"; fail "radio-sim did not start"; }
status=0
/usr/bin/flash-update-cli update "$sample" -p "$work/radio" >"$work/update.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || { tail -5 "$work/update.out"; fail "flash-update-cli update ended with status $status"; }
echo "update of radio-sim: $(tail -1 "$work/update.out")"
log="$HOME/.local/state/flash-updater/comms.txt"
[ -f "$log" ] || fail "no communication log at $log"
grep -qF " Communication log: $log" "$work/update.out" || fail "the run did not name its log $log"
kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true
sim_pid=""
cd /

step "remove and purge"
apt_get remove "$name" >/dev/null
for program in flash-updater flash-update-cli radio-sim; do
  [ ! -e "/usr/bin/$program" ] || fail "/usr/bin/$program is still there after remove"
done
# Without configuration files the removal leaves nothing to purge, and dpkg
# forgets the package at once; otherwise the purge finishes it.
if dpkg-query -W "$name" >/dev/null 2>&1; then apt_get purge "$name" >/dev/null; fi
status="$(dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null || true)"
[ -z "$status" ] || [ "${status:1:1}" = "n" ] || fail "$name is still known to dpkg after purge: $status"
left=0
while read -r path; do
  [ -n "$path" ] || continue
  case "$path" in */) continue ;; esac  # directories may be shared with other packages
  if [ -e "$path" ]; then echo "left behind: $path" >&2; left=1; fi
done <"$work/contents"
for dir in "/usr/share/doc/$name" "/usr/share/$name"; do
  if [ -e "$dir" ]; then echo "left behind: $dir" >&2; left=1; fi
done
[ "$left" -eq 0 ] || fail "files are left after purge"

step "passed: $name $version"
