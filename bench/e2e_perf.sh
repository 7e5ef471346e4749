#!/usr/bin/env bash
# End-to-end performance of flash-update-cli against radio-sim, each figure
# beside what a bare program achieves under the same conditions:
#   serial  updates at 57600 baud over the simulator's pty of the bundled
#           sample and of a 2,000-line file written by srec_cat, as a share of
#           the wire-limited time, beside a bare replay of the same packets
#           against the same simulator (perf_serial_replay)
#   udp     updates of the bundled sample and of a 20,000-line srec_cat file
#           over veth to the simulator in a network namespace, in lines per
#           second, beside a bare ping-pong (udp_pingpong) of as many packets
#           between the same processes
# Every file is timed as users have it: nothing is changed to avoid a slow path.
#   scale   run time and peak memory for 10,000 and 100,000 lines over the
#           pty with instant replies
#
#   bench/e2e_perf.sh [serial] [udp] [scale]      (default: all three)
#
# Environment: BUILD (build folder; default build/perf), REPEAT (runs of each
# measurement, default 3; the summary takes the median), RADIO_SIM (another
# radio-sim binary, to try a changed simulator), FLASH_CLI (likewise for the
# updater), KEEP=1 (keep the work folder).
# The udp part needs root and iproute2, and is skipped without them.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build/perf}"
repeat="${REPEAT:-3}"
cli="${FLASH_CLI:-$build/app/cli/flash-update-cli}"
sim="${RADIO_SIM:-$build/tools/radio-sim/radio-sim}"
pingpong="$build/bench/udp_pingpong"
replay="$build/bench/perf_serial_replay"
baud=57600
passcode=4660

sections=("$@")
[ ${#sections[@]} -gt 0 ] || sections=(serial udp scale)
for s in "${sections[@]}"; do
  case "$s" in serial|udp|scale) ;; *) echo "usage: $0 [serial] [udp] [scale]" >&2; exit 2;; esac
done
for tool in "$cli" "$sim" "$pingpong" "$replay"; do
  [ -x "$tool" ] || { echo "e2e_perf: $tool is missing; build with:
  cmake -S $root -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release -DFLASH_BUILD_BENCH=ON
  cmake --build $build --target flash-update-cli radio-sim udp_pingpong perf_serial_replay" >&2; exit 1; }
done
command -v srec_cat >/dev/null || { echo "e2e_perf: srec_cat (srecord) is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "e2e_perf: /usr/bin/time is needed for the peak memory" >&2; exit 1; }

work="$(mktemp -d /tmp/e2e_perf.XXXXXX)"
pids=()
netns=""
veth=""
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  [ -n "$veth" ] && ip link del "$veth" 2>/dev/null || true
  [ -n "$netns" ] && ip netns del "$netns" 2>/dev/null || true
  if [ "${KEEP:-0}" = 1 ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- helpers -------------------------------------------------------------

# start_bg OUT MARKER COMMAND...: starts COMMAND with its output in OUT and
# waits until OUT shows MARKER; the pid goes to $bg.
start_bg() {
  local out="$1" marker="$2"; shift 2
  "$@" >"$out" 2>&1 &
  bg=$!
  pids+=("$bg")
  for _ in $(seq 200); do grep -q "$marker" "$out" 2>/dev/null && return 0; sleep 0.02; done
  echo "e2e_perf: $1 did not start:" >&2; cat "$out" >&2; exit 1
}
# stop_bg PID: ends a process started by start_bg (the simulator writes its
# transcript on SIGTERM).
stop_bg() {
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  local keep=()
  for p in "${pids[@]}"; do [ "$p" = "$1" ] || keep+=("$p"); done
  pids=("${keep[@]}")
}

median() { sort -g | awk '{v[NR]=$1} END{if(NR==0){print "nan"} else if(NR%2){print v[(NR+1)/2]} else {print (v[NR/2]+v[NR/2+1])/2}}'; }
best() { sort -g | tail -1; }      # largest
least() { sort -g | head -1; }     # smallest
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.4f", a/b}'; }

# Intel HEX of exactly LINES lines (16-byte data records from 0x8000, extended
# segment records, the end record), as srec_cat writes it.
make_ihex() {
  local lines="$1" out="$2" n=$(( $1 - 2 )) got
  for _ in 1 2 3 4 5; do
    srec_cat -generate 0x8000 $((0x8000 + n * 16)) -random -o - -intel -address-length=3 -obs=16 |
      sed 's/\r$//; s/$/\r/' >"$out"
    got=$(wc -l <"$out")
    [ "$got" -eq "$lines" ] && return 0
    n=$(( n - got + lines ))
  done
  echo "e2e_perf: could not make $lines lines of Intel HEX" >&2; exit 1
}
# Motorola S3 records of exactly LINES lines (16 data bytes each from 0, the
# header, the count record and the S7 termination record), for files larger
# than segments can address.
make_srec() {
  local lines="$1" out="$2" n=$(( $1 - 3 )) got
  for _ in 1 2 3 4 5; do
    srec_cat -generate 0 $((n * 16)) -random -execution-start-address=0 -o - -motorola -address-length=4 -obs=16 |
      sed 's/\r$//; s/$/\r/' >"$out"
    got=$(wc -l <"$out")
    [ "$got" -eq "$lines" ] && return 0
    n=$(( n - got + lines ))
  done
  echo "e2e_perf: could not make $lines lines of S-records" >&2; exit 1
}

# comms_figures COMMS BAUD: from comms.txt, the time from the first packet
# sent to the last reply, the bytes sent and received, the packets, the
# exchanges that took over 2 ms more than their line time (stalls; the stamps
# have 1 ms steps) with the time they lost, and the waits for a quiet link
# with the time they took (a packet waits only after something irregular: a
# wrong echo, or a text sent), from the note that says so to the packet. Prints
#   span_s out_bytes in_bytes packets stalls stall_ms waits wait_ms
comms_figures() {
  awk -v baud="$2" '
    function ms(s,  a) { split(substr(s, 1, 13), a, ":"); return ((a[1] * 60 + a[2]) * 60 + a[3]) * 1000 + a[4] }
    function close_exchange(  wire, d) {
      if (!open || !got) return
      d = last - sent; wire = (baud > 0) ? (pout + pin) * 10000.0 / baud : 0
      if (d - wire > 2) { stalls++; lost += d - wire }
    }
    { sub(/\r+$/, "") }  # line ends: CR LF (received traces carry one more CR)
    /waits for the link to be quiet/ { if (first != "") { wait_from = ms($0); waits++ } next }
    $2 == "R<" { t = ms($0); if (first == "") first = t; close_exchange()
                 if (wait_from != "") { waited += t - wait_from; wait_from = "" }
                 sent = t; open = 1; got = 0; pout = NF - 2; pin = 0; sent_bytes += NF - 2; packets++; next }
    $2 == "R>" { t = ms($0); last = t; got = 1; pin += NF - 2; received += NF - 2 }
    END { close_exchange(); printf "%.3f %d %d %d %d %d %d %d\n", (last - first) / 1000, sent_bytes, received, packets, stalls, lost, waits, waited }
  ' "$1"
}

# run_timed OUT COMMAND...: runs COMMAND; OUT gets its wall time (s) and peak RSS (kB).
run_timed() { local out="$1"; shift; /usr/bin/time -f "%e %M" -o "$out" "$@"; }

declare -A summary

# ---- 1. serial at line speed ----------------------------------------------

serial_file() {  # NAME FILE: REPEAT updates of FILE, each beside a bare replay of its packets
  local name="$1" file="$2" dir="$work/$1"
  mkdir -p "$dir"; : >"$dir/update.ini"  # the logs beside update.ini, here
  local ratios=() replays=() shares=() steadies=() waitings=() tails=()
  for r in $(seq "$repeat"); do
    rm -f "$dir/comms.txt"
    start_bg "$dir/sim.out" "radio-sim: link" "$sim" --baud "$baud" --link "$dir/radio" --transcript "$dir/transcript.txt"
    local simpid=$bg
    (cd "$dir" && run_timed "$dir/time.txt" "$cli" update "$file" --port "$dir/radio" --check-errors >"$dir/cli.out" 2>&1) ||
      { echo "e2e_perf: the serial update of $name failed:"; tail -5 "$dir/cli.out"; exit 1; }
    # The bare replay of the same packets, against the same simulator.
    stop_bg "$simpid"
    start_bg "$dir/sim2.out" "radio-sim: link" "$sim" --baud "$baud" --link "$dir/radio2"
    simpid=$bg
    local rep; rep=$("$replay" "$dir/radio2" "$dir/transcript.txt" --baud "$baud")
    stop_bg "$simpid"

    read -r span bytes_out bytes_in packets stalls lost waits waited < <(comms_figures "$dir/comms.txt" "$baud")
    local wall; wall=$(cut -d' ' -f1 "$dir/time.txt")
    local sim_bytes sim_packets
    sim_packets=$(sed -n 's/^summary: packets \([0-9]*\), bytes \([0-9]*\).*/\1/p' "$dir/transcript.txt")
    sim_bytes=$(sed -n 's/^summary: packets \([0-9]*\), bytes \([0-9]*\).*/\2/p' "$dir/transcript.txt")
    local wire; wire=$(awk -v b=$((bytes_out + bytes_in)) -v baud="$baud" 'BEGIN{printf "%.4f", b * 10 / baud}')
    local achieved; achieved=$(ratio "$wire" "$span")
    local rep_ratio; rep_ratio=$(echo "$rep" | awk '{for(i=1;i<NF;i++) if($i=="ratio") print $(i+1)}')
    local rep_excess; rep_excess=$(echo "$rep" | awk '{for(i=1;i<NF;i++) if($i=="excess_median_us") print $(i+1)}')
    local steady; steady=$(awk -v s="$span" -v w="$wire" -v l="$lost" 'BEGIN{printf "%.4f", w / (s - l / 1000)}')
    local excess; excess=$(awk -v s="$span" -v w="$wire" -v p="$packets" 'BEGIN{printf "%.0f", (s - w) * 1e6 / p}')
    # What the process takes beyond its traffic: start, file check, the listening at the end, exit.
    local tail_s; tail_s=$(awk -v t="$wall" -v s="$span" 'BEGIN{printf "%.3f", t - s}')
    printf '  %s run %d: %d packets, %d bytes out (radio-sim counted %s in %s packets), %d bytes back; wire limit %.3f s\n' \
      "$name" "$r" "$packets" "$bytes_out" "$sim_bytes" "$sim_packets" "$bytes_in" "$wire"
    printf '         updater: %.3f s first packet to last reply (%.2f s process, %s s beyond the traffic) -> %s of the wire limit;\n' \
      "$span" "$wall" "$tail_s" "$achieved"
    printf '                  %d waits for a quiet link took %d ms; %s us a packet over the line time;\n' \
      "$waits" "$waited" "$excess"
    printf '                  %d stalls over 2 ms cost %d ms (without them: %s)\n' "$stalls" "$lost" "$steady"
    printf '         bare replay of the same packets: %s of the wire limit, median %s us a packet over the line time\n' \
      "$rep_ratio" "$rep_excess"
    ratios+=("$achieved"); replays+=("$rep_ratio"); shares+=("$(ratio "$achieved" "$rep_ratio")"); steadies+=("$steady")
    waitings+=("$waited"); tails+=("$tail_s")
  done
  summary["serial $name"]="$(printf '%s\n' "${ratios[@]}" | median) $(printf '%s\n' "${ratios[@]}" | best) \
$(printf '%s\n' "${replays[@]}" | median) $(printf '%s\n' "${shares[@]}" | median) $(printf '%s\n' "${shares[@]}" | best) \
$(printf '%s\n' "${waitings[@]}" | median) $(printf '%s\n' "${steadies[@]}" | median) $(printf '%s\n' "${tails[@]}" | median)"
}

serial_section() {
  echo "== 1. Serial: updates at $baud baud over the pty (radio-sim --baud $baud), beside a bare replay"
  mkdir -p "$work/serial"
  make_ihex 2000 "$work/serial/730_random.ruf"
  serial_file sample "$root/samples/730_sample.ruf"
  serial_file random "$work/serial/730_random.ruf"
}

# ---- 2. UDP over veth ------------------------------------------------------

udp_section() {
  echo "== 2. UDP: 20,000-line update over veth to a network namespace, beside a bare ping-pong"
  if [ "$(id -u)" != 0 ] || ! command -v ip >/dev/null; then
    echo "  skipped: needs root and iproute2 for a network namespace"; return 0
  fi
  netns="e2eperf$$"; veth="ep$$a"
  local here="10.254.$(( $$ % 250 )).1" there="10.254.$(( $$ % 250 )).2" port=$(( 30000 + $$ % 20000 ))
  ip netns add "$netns"
  ip link add "$veth" type veth peer name "ep$$b"
  ip link set "ep$$b" netns "$netns"
  ip addr add "$here/30" dev "$veth"; ip link set "$veth" up
  ip netns exec "$netns" ip addr add "$there/30" dev "ep$$b"
  ip netns exec "$netns" ip link set "ep$$b" up
  ip netns exec "$netns" ip link set lo up

  local dir="$work/udp"
  mkdir -p "$dir"; : >"$dir/update.ini"
  make_ihex 20000 "$dir/730_random.ruf"
  local link=(--udp "$there:$port" --passcode "$passcode")
  local file lines
  # A file of a few thousand lines updates in a fraction of a second, which
  # the scheduler's whims swamp: each figure takes as many whole updates (and
  # as many exchanges of the ping-pong) as make 20,000 lines or more.
  local rounds
  update_rate() {  # PIN...: packets per second over the rounds' updates, first packet to last reply of
    # each; then, after a blank, their waits for a quiet link and their ms
    local total_packets=0 total_span=0 total_waits=0 total_waited=0 round
    for round in $(seq "$rounds"); do
      rm -f "$dir/comms.txt"
      (cd "$dir" && "$@" "$cli" update "$file" "${link[@]}" --check-errors >"$dir/cli.out" 2>&1) ||
        { echo "e2e_perf: the UDP update failed:"; tail -5 "$dir/cli.out"; exit 1; }
      read -r span _ _ packets _ _ waits waited < <(comms_figures "$dir/comms.txt" 0)
      total_packets=$((total_packets + packets)); total_waits=$((total_waits + waits))
      total_waited=$((total_waited + waited))
      total_span=$(awk -v a="$total_span" -v b="$span" 'BEGIN{printf "%.4f", a + b}')
    done
    awk -v p="$total_packets" -v s="$total_span" -v n="$total_waits" -v w="$total_waited" \
      'BEGIN{printf "%.0f %d %d\n", p / s, n, w}'
  }
  pingpong_rate() {  # PIN...: exchanges per second of the bare client
    "$@" "$pingpong" client "$there:$port" --passcode "$passcode" --count $((lines * rounds)) | awk '{printf "%.0f", $6}'
  }
  local which
  for which in "sample:$root/samples/730_sample.ruf" "random:$dir/730_random.ruf"; do
  local fname="${which%%:*}"
  file="${which#*:}"; lines=$(wc -l <"$file")
  rounds=$(( (20000 + lines - 1) / lines ))
  echo "  $fname ($lines lines, $rounds update(s) a figure):"
  # Where the scheduler puts the two processes decides the figures (a wake-up
  # on the other vCPU costs tens of microseconds), so each placement is pinned.
  local placement
  for placement in "one CPU:0:0" "two CPUs:0:1"; do
    local name="${placement%%:*}" ccpu sc
    ccpu="$(echo "$placement" | cut -d: -f2)"; sc="$(echo "$placement" | cut -d: -f3)"
    local cpin=(taskset -c "$ccpu") spin=(taskset -c "$sc")
    local upd=() pp=() upd_bare=() pp_sim=()
    echo "  client on CPU $ccpu, server on CPU $sc ($name):"
    for r in $(seq "$repeat"); do
      local a b c d a_waits a_waited c_waits c_waited
      start_bg "$dir/sim.out" "radio-sim: udp" ip netns exec "$netns" "${spin[@]}" "$sim" --udp "$there:$port" --passcode "$passcode"
      read -r a a_waits a_waited < <(update_rate "${cpin[@]}"); d=$(pingpong_rate "${cpin[@]}")
      stop_bg "$bg"
      start_bg "$dir/pp.out" "udp_pingpong: serving" ip netns exec "$netns" "${spin[@]}" "$pingpong" serve "$there:$port" --passcode "$passcode"
      b=$(pingpong_rate "${cpin[@]}"); read -r c c_waits c_waited < <(update_rate "${cpin[@]}")
      stop_bg "$bg"
      printf '    run %d: update against radio-sim %s packets/s; ping-pong against the bare server %s exchanges/s -> %s\n' \
        "$r" "$a" "$b" "$(ratio "$a" "$b")"
      printf '           (update against the bare server %s packets/s, ping-pong against radio-sim %s exchanges/s)\n' "$c" "$d"
      printf '           (in the updates: %d and %d waits for a quiet link, %d and %d ms)\n' \
        "$a_waits" "$c_waits" "$a_waited" "$c_waited"
      upd+=("$a"); pp+=("$b"); upd_bare+=("$c"); pp_sim+=("$d")
    done
    summary["udp $fname $name"]="$(printf '%s\n' "${upd[@]}" | median) $(printf '%s\n' "${pp[@]}" | median) \
$(printf '%s\n' "${upd_bare[@]}" | median) $(printf '%s\n' "${pp_sim[@]}" | median)"
    summary["udp $fname $name best"]="$(printf '%s\n' "${upd[@]}" | best) $(printf '%s\n' "${pp[@]}" | best) \
$(printf '%s\n' "${upd_bare[@]}" | best) $(printf '%s\n' "${pp_sim[@]}" | best)"
  done
  done
}

# ---- 3. scale ----------------------------------------------------------------

scale_section() {
  echo "== 3. Scale: 10,000 and 100,000 lines over the pty, instant replies (radio-sim --flash-size 4M)"
  local dir="$work/scale"
  mkdir -p "$dir"; : >"$dir/update.ini"
  make_srec 10000 "$dir/730_10k.ruf"
  make_srec 100000 "$dir/730_100k.ruf"
  start_bg "$dir/sim.out" "radio-sim: link" "$sim" --flash-size 4M --link "$dir/radio"
  local simpid=$bg t10=() t100=() m10=() m100=()
  for r in $(seq "$repeat"); do
    for n in 10k 100k; do
      (cd "$dir" && run_timed "$dir/time_$n.txt" "$cli" update "$dir/730_$n.ruf" --port "$dir/radio" --check-errors \
        >"$dir/cli_$n.out" 2>&1) || { echo "e2e_perf: the $n update failed:"; tail -5 "$dir/cli_$n.out"; exit 1; }
    done
    read -r w10 k10 <"$dir/time_10k.txt"; read -r w100 k100 <"$dir/time_100k.txt"
    printf '  run %d: 10,000 lines %.2f s, peak RSS %d kB; 100,000 lines %.2f s, peak RSS %d kB; time x%.2f, memory %+d kB\n' \
      "$r" "$w10" "$k10" "$w100" "$k100" "$(ratio "$w100" "$w10")" $(( k100 - k10 ))
    t10+=("$w10"); t100+=("$w100"); m10+=("$k10"); m100+=("$k100")
  done
  stop_bg "$simpid"
  summary[t10]=$(printf '%s\n' "${t10[@]}" | median); summary[t100]=$(printf '%s\n' "${t100[@]}" | median)
  summary[m10]=$(printf '%s\n' "${m10[@]}" | median); summary[m100]=$(printf '%s\n' "${m100[@]}" | median)
  summary[t10best]=$(printf '%s\n' "${t10[@]}" | least); summary[t100best]=$(printf '%s\n' "${t100[@]}" | least)
  summary[mmax]=$(printf '%s\n' "${m10[@]}" "${m100[@]}" | best); summary[mmin]=$(printf '%s\n' "${m10[@]}" "${m100[@]}" | least)
}

for s in "${sections[@]}"; do "${s}_section"; done

echo "== Summary ($repeat runs each: median, and in brackets the best run)"
for name in sample random; do
  [ -n "${summary[serial $name]:-}" ] || continue
  read -r med bst rep share sbest waited steady tail_s <<<"${summary[serial $name]}"
  printf '  serial %-7s updater %s [%s] of the wire limit, bare replay %s -> updater / bare replay %s [%s] (target >= 0.97)\n' \
    "$name:" "$med" "$bst" "$rep" "$share" "$sbest"
  printf '                  waits for a quiet link %s ms; without stalls over 2 ms %s; %s s beyond the traffic\n' \
    "$waited" "$steady" "$tail_s"
done
for fname in sample random; do
  for name in "one CPU" "two CPUs"; do
    key="udp $fname $name"
    [ -n "${summary[$key]:-}" ] || continue
    read -r u p ub ps <<<"${summary[$key]}"
    read -r bu bp bub bps <<<"${summary[$key best]}"
    printf '  udp %-7s %-9s update %s packets/s, ping-pong %s exchanges/s -> %s [%s / %s -> %s]%s\n' \
      "$fname:" "$name:" "$u" "$p" "$(ratio "$u" "$p")" "$bu" "$bp" "$(ratio "$bu" "$bp")" \
      "$([ "$fname $name" = "sample one CPU" ] && echo " (target >= 0.9)")"
    printf '                    share of the ping-pong: update against the bare server %s [%s]; ping-pong against radio-sim %s [%s]\n' \
      "$(ratio "$ub" "$p")" "$(ratio "$bub" "$bp")" "$(ratio "$ps" "$p")" "$(ratio "$bps" "$bp")"
  done
done
if [ -n "${summary[t10]:-}" ]; then
  printf '  scale:  10,000 lines %s s [%s], 100,000 lines %s s [%s]: x%s [x%s] (target x10)\n' \
    "${summary[t10]}" "${summary[t10best]}" "${summary[t100]}" "${summary[t100best]}" \
    "$(ratio "${summary[t100]}" "${summary[t10]}")" "$(ratio "${summary[t100best]}" "${summary[t10best]}")"
  printf '          per line: %s us at 10,000 lines, %s us for each line beyond them\n' \
    "$(awk -v t="${summary[t10]}" 'BEGIN{printf "%.1f", t * 1e6 / 10000}')" \
    "$(awk -v a="${summary[t10]}" -v b="${summary[t100]}" 'BEGIN{printf "%.1f", (b - a) * 1e6 / 90000}')"
  printf '          peak RSS %s kB and %s kB (medians); all runs within %d kB of each other (target 1024)\n' \
    "${summary[m10]}" "${summary[m100]}" $(( summary[mmax] - summary[mmin] ))
fi
