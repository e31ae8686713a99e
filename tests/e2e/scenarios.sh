#!/bin/sh
# The end-to-end scenarios, run inside the guest by /init. Each prints exactly one line
# "E2E <name> PASS|FAIL <detail>". Argument: a comma-separated list of scenarios to run (all when
# empty).

data=/opt/tessaline/data

pass() { echo "E2E $scenario PASS $*"; }
fail() { echo "E2E $scenario FAIL $*"; }

# Waits up to $1 tenths of a second for a hidraw node to exist (or, with "gone", to vanish).
wait_hidraw() {
  tries=$1
  while [ "$tries" -gt 0 ]; do
    if [ "$2" = gone ]; then
      ls /dev/hidraw* >/dev/null 2>&1 || return 0
    else
      ls /dev/hidraw* >/dev/null 2>&1 && return 0
    fi
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}

# Starts the programmer in the background ($prog) with the given options; its closing line goes
# to prog.out. Waits for its hidraw node (the node appears after the device is created).
start_programmer() {
  uhid_programmer "$@" >prog.out 2>&1 &
  prog=$!
  wait_hidraw 50
}

# Ends the programmer (if it has not ended by itself); $got is then what it received.
stop_programmer() {
  kill "$prog" 2>/dev/null
  wait "$prog" 2>/dev/null
  got=$(sed -n 's/^PROGRAMMER //p' prog.out)
}

# field NAME LINE: the value of NAME=... in LINE.
field() { echo "$2" | tr ' ' '\n' | sed -n "s/^$1=//p"; }

# The number of lines of file $1; 0 while it does not exist.
lines_of() {
  if [ -e "$1" ]; then wc -l <"$1" | tr -d " "; else echo 0; fi
}

# Centiseconds since boot.
now_cs() { tr -d . </proc/uptime | cut -d' ' -f1; }

# Waits up to $2 tenths of a second for file $1.
wait_file() {
  tries=$2
  until [ -e "$1" ]; do
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
    tries=$((tries - 1))
  done
}

# --- scenarios ----------------------------------------------------------------------------------

# tessaline-cli list: nothing attached, then one programmer with its serial number, letters past
# ASCII shown and given as they are.
scenario_list() {
  out=$(tessaline-cli list 2>&1)
  rc=$?
  case $out in *"no programmer"*) ;; *) fail "empty bus: rc=$rc $out"; return ;; esac
  start_programmer --serial E2E-LIST-7-Ä序 || { fail "no hidraw node"; stop_programmer; return; }
  out=$(tessaline-cli list 2>&1)
  rc=$?
  json=$(tessaline-cli list --json 2>&1)
  stop_programmer
  case $out in
    *"/dev/hidraw"*"E2E-LIST-7-Ä序"*accessible*) ;;
    *) fail "rc=$rc $out"; return ;;
  esac
  case $json in
    *'"serial": "E2E-LIST-7-Ä序"'*) ;;
    *) fail "json: $json"; return ;;
  esac
  [ "$rc" = 0 ] && pass "$(echo "$out" | head -n1)" || fail "rc=$rc"
}

# The bridge's baud rate over control reports 0xFE (get) and 0xFD (set) through the platform's
# backend (hidapi's hidraw ioctls; on Windows hid.dll's HidD_GetInputReport and
# HidD_SetOutputReport, in baud_roundtrip.exe): read, set, read back; the programmer keeps it.
# wine's HID stack (wine 8) answers an input report's GET_REPORT from the last such report the
# device sent instead of asking the device (gets=0), and the bridge sends 0xFE only when asked:
# under wine the setting reaches the device and the query comes back as report 0xFE, but its
# value shows only on Windows itself.
scenario_baud() {
  start_programmer --serial E2E-BAUD || { fail "no hidraw node"; stop_programmer; return; }
  if [ -n "$under_wine" ]; then
    wait_listed E2E-BAUD 20
    out=$("$wine" /opt/tessaline/bin/baud_roundtrip.exe 57600 2>&1)
  else
    out=$(baud_roundtrip 57600 2>&1)
  fi
  rc=$?
  # A Windows program's lines end in CR LF.
  out=$(echo "$out" | tr -d '\r')
  stop_programmer
  if [ "$rc" = 0 ] && [ "$out" = "BAUD before=115200 set=ok after=57600" ] &&
    [ "$(field baud "$got")" = 57600 ]; then
    pass "$out"
  elif [ -n "$under_wine" ] && [ "$rc" = 0 ] && [ "$(field gets "$got")" = 0 ] &&
    [ "$out" = "BAUD before=0 set=ok after=0" ] && [ "$(field baud "$got")" = 57600 ]; then
    pass "$out (the setting reached the device; wine answered both queries itself, gets=0)"
  else
    fail "rc=$rc $out; programmer: $got"
  fi
}

# A read through the platform's backend (our hidraw descriptor; under wine the overlapped read of
# read_wake.exe) with a limit of ten minutes, woken at once by the wake a receive thread's stop
# gives, and every later read with it; the baud-rate query still goes through. A read the wake
# misses outlives the time limit here.
scenario_read_wake() {
  start_programmer --serial E2E-WAKE || { fail "no hidraw node"; stop_programmer; return; }
  if [ -n "$under_wine" ]; then
    wait_listed E2E-WAKE 20
    out=$(timeout 120 "$wine" /opt/tessaline/bin/read_wake.exe 2>&1)
  else
    out=$(timeout 60 read_wake 2>&1)
  fi
  rc=$?
  out=$(echo "$out" | tr -d '\r')
  stop_programmer
  if [ "$rc" = 0 ] && [ "$out" = "WAKE read=timeout again=timeout control=ok" ]; then
    pass "$out"
  else
    fail "rc=$rc $out; programmer: $got"
  fi
}

# The largest image set (130047 bytes over four bank files), downloaded for a C8051F320 (device
# code 0x58): the programmer must have reassembled exactly the file's bytes, with the length,
# chip code and CRC that the tool's own `info` shows; the exe under wine delivers the same.
image_length=130047
scenario_download_max() {
  start_programmer --image-out prog.bin || { fail "no hidraw node"; stop_programmer; return; }
  t0=$(now_cs)
  $tool download "$data/max.hex" --chip C8051F320 --wait 30 --quiet >cli.out 2>&1
  rc=$?
  t1=$(now_cs)
  stop_programmer
  if [ "$rc" != 0 ]; then
    fail "rc=$rc $(cat cli.out); programmer: $got"
  elif why=$(check_received max); then
    pass "$((t1 - t0))0 ms; $got"
  else
    fail "$why"
  fi
}

# Checks what the programmer received ($got, prog.bin) against image $1 (data/NAME.hex and
# NAME.bin): length, chip code 0x58, one begin and one header, the CRC that the tool's own `info`
# shows, and the bytes.
check_received() {
  length=$(wc -c <"$data/$1.bin" | tr -d ' ')
  head -c "$length" prog.bin >prog.image
  crc=$($tool info "$data/$1.hex" | sed -n 's/^crc16 *\(0x[0-9A-F]*\).*/\1/p' | tr A-F a-f)
  if [ "$(field length "$got")" != "$length" ] || [ "$(field chip "$got")" != 0x58 ] ||
    [ "$(field headers "$got")" != 1 ] || [ "$(field begins "$got")" != 1 ] ||
    [ "$(field crc "$got")" != "$crc" ]; then
    echo "programmer: $got; the tool's crc $crc"
    return 1
  fi
  if ! cmp -s prog.image "$data/$1.bin"; then
    echo "image differs from the file: $(cmp prog.image "$data/$1.bin" 2>&1); programmer: $got"
    return 1
  fi
}

# A programmer that stops answering in the middle of the image: exit code 8 (timeout) with a
# message naming the missing answer, after the given limit and not long after it.
scenario_no_answer() {
  start_programmer --fault noanswer@12 || { fail "no hidraw node"; stop_programmer; return; }
  t0=$(now_cs)
  $tool download "$data/$image.hex" --chip C8051F320 --wait 30 --timeout 1500 --quiet \
    >cli.out 2>&1
  rc=$?
  t1=$(now_cs)
  stop_programmer
  took=$((t1 - t0))
  if [ "$rc" = 8 ] && grep -q "no answer from the programmer" cli.out && [ "$took" -ge 150 ] &&
    [ "$(field steps "$got")" -ge 13 ]; then
    pass "rc=8 after ${took}0 ms: $(head -n1 cli.out)"
  else
    fail "rc=$rc after ${took}0 ms: $(cat cli.out); programmer: $got"
  fi
}

# The programmer unplugged in the middle of the image (its kernel device destroyed): exit code 9
# (device gone) at once, not a timeout. The limit (30 s) is long so that waiting for it would
# show; the whole download takes a few seconds even under emulation (and wine's start of the exe).
scenario_unplug() {
  start_programmer --fault unplug@20 || { fail "no hidraw node"; stop_programmer; return; }
  t0=$(now_cs)
  $tool download "$data/$image.hex" --chip C8051F320 --wait 30 --timeout 30000 --quiet \
    >cli.out 2>&1
  rc=$?
  t1=$(now_cs)
  stop_programmer
  took=$((t1 - t0))
  if [ "$rc" = 9 ] && [ "$(field unplugged "$got")" = 1 ] && [ "$took" -lt 2000 ]; then
    pass "rc=9 after ${took}0 ms: $(head -n1 cli.out)"
  else
    fail "rc=$rc after ${took}0 ms: $(cat cli.out); programmer: $got"
  fi
}

# A programmer that sends reports with other ids before an answer, answers once in a report
# longer than any read buffer and once with a status other than 0xAA before the 0xAA: over
# hidraw, where the id is byte 0 of what is read, the download still goes through whole.
scenario_noisy_programmer() {
  start_programmer --image-out prog.bin --fault stray@3 --fault oversized@5 --fault status@7 ||
    { fail "no hidraw node"; stop_programmer; return; }
  tessaline-cli download "$data/max.hex" --chip C8051F320 --quiet >cli.out 2>&1
  rc=$?
  stop_programmer
  head -c "$image_length" prog.bin >prog.image
  if [ "$rc" = 0 ] && cmp -s prog.image "$data/max.bin" && [ "$(field steps "$got")" = 258 ]; then
    pass "$got"
  else
    fail "rc=$rc $(cat cli.out); programmer: $got"
  fi
}

# download --wait: started with no programmer attached, it waits; the programmer is plugged in
# two seconds later and the download runs through. Hotplug events come from udevd, as on a desktop.
scenario_hotplug_wait() {
  download_after_plugging
}

# The same where no udevd runs (a container, a minimal system): the kernel's own events serve.
scenario_hotplug_kernel_events() {
  udevadm control --exit 2>/dev/null
  rm -f /run/udev/control
  download_after_plugging
  /lib/systemd/systemd-udevd --daemon --resolve-names=early 2>/dev/null
}

download_after_plugging() {
  $tool download "$data/$image.hex" --chip C8051F320 --wait 60 --quiet >cli.out 2>&1 &
  cli=$!
  # Long enough for the command to have looked and found nothing, even under emulation (and for
  # wine to have started the exe).
  if [ -n "$under_wine" ]; then sleep 5; else sleep 2; fi
  if ! kill -0 "$cli" 2>/dev/null; then
    wait "$cli"
    fail "did not wait: rc=$? $(cat cli.out)"
    return
  fi
  start_programmer --image-out prog.bin || { fail "no hidraw node"; stop_programmer; return; }
  wait "$cli"
  rc=$?
  stop_programmer
  if [ "$rc" != 0 ]; then
    fail "rc=$rc $(cat cli.out); programmer: $got"
  elif why=$(check_received "$image"); then
    pass "$got"
  else
    fail "$why"
  fi
}

# The window's core on the offscreen platform with the real backend: the programmer plugged in
# while the window runs, Browse, Connect, Download, then unplugged (window_driver tells the steps).
scenario_window() {
  rm -f window.up window.downloaded
  QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=/opt/tessaline/plugins XDG_RUNTIME_DIR=/tmp \
    window_driver "$data/max.hex" C8051F320 >window.out 2>window.err &
  win=$!
  if ! wait_file window.up 600; then
    kill "$win"
    wait "$win"
    fail "window did not start: $(tail -n3 window.err)"
    return
  fi
  if ! start_programmer --image-out prog.bin; then
    fail "no hidraw node"
    stop_programmer
    kill "$win"
    wait "$win"
    return
  fi
  # Until the download is reported complete, or the driver gave up.
  tries=600
  while [ ! -e window.downloaded ] && kill -0 "$win" 2>/dev/null && [ "$tries" -gt 0 ]; do
    sleep 0.1
    tries=$((tries - 1))
  done
  stop_programmer
  wait "$win"
  rc=$?
  head -c "$image_length" prog.bin >prog.image
  out=$(grep '^WINDOW' window.out)
  if [ "$rc" = 0 ] && [ "$(field chip "$got")" = 0x58 ] && cmp -s prog.image "$data/max.bin"; then
    pass "${out#WINDOW ok }"
  else
    fail "rc=$rc $out $(tail -n3 window.err); programmer: $got"
  fi
}

# The station: two programmers plugged in one after the other (the second while the first, loaded,
# is still attached), both loaded without anything else being done, two records in the log, and
# the first not loaded a second time.
scenario_station() {
  rm -f units.jsonl
  tessaline-cli station "$data/max.hex" --chip C8051F320 --units 2 --log units.jsonl --quiet \
    >station.out 2>station.err &
  st=$!
  uhid_programmer --serial E2E-ST-1 --image-out st1.bin >st1.out 2>&1 &
  p1=$!
  tries=600
  while [ "$(lines_of units.jsonl)" -lt 1 ] && kill -0 "$st" 2>/dev/null &&
    [ "$tries" -gt 0 ]; do
    sleep 0.1
    tries=$((tries - 1))
  done
  uhid_programmer --serial E2E-ST-2 --image-out st2.bin >st2.out 2>&1 &
  p2=$!
  tries=600
  while kill -0 "$st" 2>/dev/null && [ "$tries" -gt 0 ]; do
    sleep 0.1
    tries=$((tries - 1))
  done
  kill "$st" 2>/dev/null
  wait "$st"
  rc=$?
  kill "$p1" "$p2" 2>/dev/null
  wait "$p1" "$p2" 2>/dev/null
  got1=$(sed -n 's/^PROGRAMMER //p' st1.out)
  got2=$(sed -n 's/^PROGRAMMER //p' st2.out)
  head -c "$image_length" st1.bin >st1.image
  head -c "$image_length" st2.bin >st2.image
  records=$(lines_of units.jsonl)
  if [ "$rc" = 0 ] && [ "$records" = 2 ] &&
    grep -q '"serial":"E2E-ST-1".*"outcome":"ok"' units.jsonl &&
    grep -q '"serial":"E2E-ST-2".*"outcome":"ok"' units.jsonl &&
    [ "$(field connects "$got1")" = 1 ] && [ "$(field connects "$got2")" = 1 ] &&
    cmp -s st1.image "$data/max.bin" && cmp -s st2.image "$data/max.bin"; then
    pass "$(cut -c1-90 station.out | tr '\n' ';')"
  else
    fail "rc=$rc records=$records $(cat station.err) $(cat station.out); 1: $got1; 2: $got2"
  fi
}

# A busy line: 8 programmers, each unplugged a millisecond after the answer to its unit's close
# and another plugged in at its place at once, 5 each: programmers come and go while the station
# lists them on every arrival, removal and unit's end. The station lives through it, and every unit
# plugged in is loaded once and recorded "ok" (the small image: the churn is the point).
scenario_station_churn() {
  ports=8 each=5
  units=$((ports * each))
  rm -f churn.jsonl churn.stop churn-*.out churn-*.pid
  tessaline-cli station "$data/small.hex" --chip C8051F320 --units "$units" --log churn.jsonl \
    --quiet >station.out 2>station.err &
  st=$!
  loops=""
  for port in $(seq 1 "$ports"); do
    (
      for n in $(seq 1 "$each"); do
        [ -e churn.stop ] && break
        uhid_programmer --serial "E2E-CH-$port-$n" --unplug-after-close-ms 1 \
          >>"churn-$port.out" 2>&1 &
        echo $! >"churn-$port.pid"
        wait $!
      done
    ) &
    loops="$loops $!"
  done
  # Until the station ends at its unit count, and not much longer once every unit has a record (a
  # failed one among them would keep it waiting for one more).
  tries=900
  while kill -0 "$st" 2>/dev/null && [ "$tries" -gt 0 ]; do
    if [ "$(lines_of churn.jsonl)" -ge "$units" ] && [ "$tries" -gt 10 ]; then tries=10; fi
    sleep 0.1
    tries=$((tries - 1))
  done
  kill "$st" 2>/dev/null
  wait "$st"
  rc=$?
  touch churn.stop
  for port in $(seq 1 "$ports"); do kill "$(cat "churn-$port.pid")" 2>/dev/null; done
  wait $loops 2>/dev/null
  plugged=$(cat churn-*.out | grep -c '^PROGRAMMER')
  whole=$(cat churn-*.out | grep -c '^PROGRAMMER connects=1 closes=1 begins=1 headers=1 .* unplugged=1')
  oks=$(grep -c '"outcome":"ok"' churn.jsonl 2>/dev/null)
  serials=$(sed -n 's/.*"serial":"\([^"]*\)".*"outcome":"ok".*/\1/p' churn.jsonl 2>/dev/null |
    sort -u | wc -l)
  if [ "$rc" = 0 ] && [ "$plugged" = "$units" ] && [ "$whole" = "$units" ] &&
    [ "$oks" = "$units" ] && [ "$(lines_of churn.jsonl)" = "$units" ] && [ "$serials" = "$units" ]; then
    pass "$units units on $ports programmers, each loaded once and recorded ok"
  else
    fail "rc=$rc plugged=$plugged whole=$whole ok=$oks records=$(lines_of churn.jsonl)" \
      "serials=$serials $(tail -n3 station.err) $(grep -v '"outcome":"ok"' churn.jsonl | head -n2)"
  fi
}

# Waits up to $2 tenths of a second for file $1 to hold at least $3 lines.
wait_lines() {
  tries=$2
  while [ "$(lines_of "$1")" -lt "$3" ]; do
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
    tries=$((tries - 1))
  done
}

# Waits up to $2 tenths of a second for file $1 to contain $3.
wait_text() {
  tries=$2
  until grep -q "$3" "$1" 2>/dev/null; do
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
    tries=$((tries - 1))
  done
}

# One production line per PC, each unit held from its arrival to its removal, on one hub of four
# programmers: a second station and a gang download are refused while the station runs, and a
# single download cannot reach a unit the station loaded; every programmer received one session,
# every unit has one `ok` record. Then a programmer that a single download holds when a station
# starts is "held by another program", no failure, and loaded once the download lets go.
scenario_line() {
  rm -f line_*.jsonl
  tessaline-cli station "$data/small.hex" --chip C8051F320 --log line_a.jsonl >line_a.out \
    2>line_a.err &
  st=$!
  if ! wait_text line_a.err 100 "waiting for programmers"; then
    kill "$st" 2>/dev/null
    wait "$st"
    fail "no start: $(cat line_a.err)"
    return
  fi
  pids=""
  for k in 1 2 3 4; do
    uhid_programmer --serial "E2E-LINE-$k" >"line_p$k.out" 2>&1 &
    pids="$pids $!"
  done
  wait_lines line_a.jsonl 600 4
  node=$(ls /dev/hidraw* | head -n1)
  tessaline-cli station "$data/small.hex" --chip C8051F320 --log line_b.jsonl >line_b.out 2>&1
  rc_b=$?
  tessaline-cli download "$data/small.hex" --chip C8051F320 --all --repeat --log line_g.jsonl \
    --quiet >line_g.out 2>&1
  rc_g=$?
  tessaline-cli download "$data/small.hex" --chip C8051F320 --device "$node" --quiet \
    >line_d.out 2>&1
  rc_d=$?
  kill -INT "$st"
  wait "$st"
  rc_a=$?
  kill $pids 2>/dev/null
  wait $pids 2>/dev/null
  sessions=""
  for k in 1 2 3 4; do
    sessions="$sessions $(field connects "$(sed -n 's/^PROGRAMMER //p' "line_p$k.out")")"
  done
  ok=$(grep -c '"outcome":"ok"' line_a.jsonl)
  if [ "$rc_a" != 0 ] || [ "$ok" != 4 ] || [ "$(lines_of line_a.jsonl)" != 4 ] ||
    [ "$sessions" != " 1 1 1 1" ] || [ "$rc_b" != 7 ] || [ "$rc_g" != 7 ] || [ "$rc_d" != 7 ] ||
    ! grep -q "another station (pid $st, tessaline-cli station" line_b.out ||
    ! grep -q "end the station first" line_g.out || ! grep -q "another program holds" line_d.out ||
    [ -e line_b.jsonl ]; then
    fail "rc=$rc_a,$rc_b,$rc_g,$rc_d ok=$ok sessions=$sessions; $(cat line_a.err line_b.out line_g.out line_d.out | tr '\n' ';')"
    return
  fi
  wait_hidraw 50 gone

  # The download holds the programmer (slow: 5 ms a report) when the station starts.
  uhid_programmer --serial E2E-LINE-5 --report-delay-us 5000 >line_p5.out 2>&1 &
  p5=$!
  wait_hidraw 50
  node=$(ls /dev/hidraw* | head -n1)
  tessaline-cli download "$data/small.hex" --chip C8051F320 --device "$node" --quiet \
    --progress >line_d.out 2>&1 &
  dl=$!
  tries=100
  # Blocks acknowledged (its bar past 0 %): it holds the programmer.
  until grep -Eq '[1-9][0-9]*%' line_d.out || [ "$tries" -le 0 ]; do
    sleep 0.05
    tries=$((tries - 1))
  done
  tessaline-cli station "$data/small.hex" --chip C8051F320 --units 1 --log line_c.jsonl \
    >line_c.out 2>line_c.err
  rc_c=$?
  wait "$dl"
  rc_dl=$?
  kill "$p5" 2>/dev/null
  wait "$p5" 2>/dev/null
  got=$(sed -n 's/^PROGRAMMER //p' line_p5.out)
  if [ "$rc_c" = 0 ] && [ "$rc_dl" = 0 ] && [ "$(field connects "$got")" = 2 ] &&
    grep -q "1 programmer is held by another program: E2E-LINE-5" line_c.err &&
    grep -q "station stopped: 1 unit loaded, 0 failed" line_c.err &&
    [ "$(grep -c '"outcome":"ok"' line_c.jsonl)" = 1 ]; then
    pass "sessions=$sessions; $(head -n1 line_b.out | cut -c1-100)"
  else
    fail "held: rc=$rc_c,$rc_dl programmer: $got; $(cat line_c.err line_d.out | tr '\n' ';')"
  fi
}

# SIGHUP (the terminal closed, SSH dropped) and SIGTERM (a service stopped) of a station with six
# units in flight, each waiting for an answer to block 2 that does not come within the 30 s
# limit: each ends the station at once as Ctrl-C does, exit code 10, with every unit recorded as
# cancelled.
scenario_station_signals() {
  detail=""
  for sig in HUP TERM; do
    rm -f units.jsonl station.err
    tessaline-cli station "$data/max.hex" --chip C8051F320 --timeout 30000 --log units.jsonl \
      >station.out 2>station.err &
    st=$!
    progs=""
    for n in 1 2 3 4 5 6; do
      uhid_programmer --serial "E2E-SIG-$n" --fault noanswer@4 >"sig$n.out" 2>&1 &
      progs="$progs $!"
    done
    tries=300
    # station.err is made by the background shell, maybe after the first look: none yet is 0.
    loading=0
    while [ "$loading" -lt 6 ] && [ "$tries" -gt 0 ]; do
      sleep 0.1
      tries=$((tries - 1))
      loading=$(grep -c '^loading ' station.err 2>/dev/null)
      loading=${loading:-0}
    done
    sleep 0.5 # each unit's block 2 sent, its answer awaited
    t0=$(now_cs)
    kill -"$sig" "$st"
    wait "$st"
    rc=$?
    took=$(($(now_cs) - t0))
    # shellcheck disable=SC2086 # a list of process ids
    kill $progs 2>/dev/null
    # shellcheck disable=SC2086
    wait $progs 2>/dev/null
    records=$(lines_of units.jsonl)
    cancelled=$(grep -c '"outcome":"cancelled"' units.jsonl 2>/dev/null)
    if [ "$rc" != 10 ] || [ "$records" != 6 ] || [ "$cancelled" != 6 ] || [ "$took" -ge 500 ]; then
      fail "SIG$sig: rc=$rc records=$records cancelled=$cancelled after ${took}0 ms: $(tail -n3 station.err | tr '\n' ';')"
      return
    fi
    detail="$detail SIG$sig: rc=10, 6 cancelled records in ${took}0 ms;"
    wait_hidraw 50 gone || echo "E2E-NOTE a hidraw node outlived SIG$sig"
  done
  pass "$detail"
}

# Two downloads on one programmer at once, for different chips: the programmer is held by one
# session at a time, so exactly one reaches it (one connect, one header, the whole image, its
# chip) and the other is refused at once with exit code 7 before sending anything. The
# programmer answers slowly (5 ms a report) so that the two overlap however the guest schedules.
scenario_two_sessions() {
  start_programmer --serial E2E-X --image-out prog.bin --report-delay-us 5000 ||
    { fail "no hidraw node"; stop_programmer; return; }
  [ -z "$under_wine" ] || wait_listed E2E-X 20
  $tool download "$data/max.hex" --chip C8051F320 --quiet >cli1.out 2>&1 &
  c1=$!
  $tool download "$data/max.hex" --chip C8051F020 --quiet >cli2.out 2>&1 &
  c2=$!
  wait "$c1"
  rc1=$?
  wait "$c2"
  rc2=$?
  stop_programmer
  head -c "$image_length" prog.bin >prog.image
  if [ "$rc1" = 0 ] && [ "$rc2" = 7 ]; then
    chip=0x58 refused=cli2.out
  elif [ "$rc1" = 7 ] && [ "$rc2" = 0 ]; then
    chip=0x1c refused=cli1.out
  elif [ -n "$under_wine" ] && [ -z "$two_sessions_again" ] &&
    { [ "$rc1,$rc2" = "7,8" ] || [ "$rc1,$rc2" = "8,7" ]; } &&
    [ "$(field connects "$got")" = 1 ]; then
    # One refused, the other alone at the programmer but an answer lost on the way back: seen
    # once in about sixteen runs under wine (never with the Linux build), not yet explained. The
    # hold itself worked (one connect); run it once more, and say so in the guest's log.
    echo "E2E-NOTE $scenario: rc=$rc1,$rc2 with the hold kept (programmer: $got); once more"
    wait_unlisted 20 E2E-X || echo "E2E-NOTE wine still lists E2E-X"
    two_sessions_again=1 scenario_two_sessions
    return
  else
    fail "rc=$rc1,$rc2: $(cat cli1.out) / $(cat cli2.out); programmer: $got"
    return
  fi
  if ! grep -q "another program holds" "$refused"; then
    fail "refused without saying why: $(cat "$refused")"
  elif [ "$(field connects "$got")" != 1 ] || [ "$(field headers "$got")" != 1 ] ||
    [ "$(field begins "$got")" != 1 ] || [ "$(field chip "$got")" != "$chip" ] ||
    [ "$(field length "$got")" != "$image_length" ] || ! cmp -s prog.image "$data/max.bin"; then
    fail "programmer: $got; expected chip $chip"
  else
    pass "rc=$rc1,$rc2: $(head -n1 "$refused")"
  fi
}

# The installed udev rule tags the programmer's hidraw node "uaccess", from which logind grants the
# user at the seat access without root, and gives it to the group plugdev (0660) for users with
# no seat: e2e, in the group and at no seat, lists and loads it; e2e-other, in neither, is told
# to join the group, with the programmer named; and a node the rule did not reach is told apart.
scenario_udev_rule() {
  start_programmer --serial E2E-UDEV --image-out prog.bin ||
    { fail "no hidraw node"; stop_programmer; return; }
  udevadm settle --timeout=10 2>/dev/null
  node=$(ls /dev/hidraw* | head -n1)
  props=$(udevadm info --query=property --name="$node" 2>&1)
  owner=$(stat -c '%G %a' "$node")
  as() { user=$1; shift; su -s /bin/sh "$user" -c "$*"; }
  listed=$(as e2e tessaline-cli list 2>&1)
  as e2e tessaline-cli download "$data/max.hex" --chip C8051F320 --log /tmp/e2e-units.jsonl \
    --quiet >cli.out 2>&1
  rc=$?
  as e2e-other tessaline-cli download "$data/max.hex" --chip C8051F320 --json \
    --log /tmp/e2e-other.jsonl >other.json 2>other.err
  rc_other=$?
  chgrp root "$node" && chmod 0600 "$node"
  as e2e tessaline-cli list >unapplied.out 2>&1
  stop_programmer
  head -c "$image_length" prog.bin >prog.image
  case $props in
    *TAGS=*:uaccess:*) ;;
    *) fail "$node not tagged uaccess: $(echo "$props" | grep -E '^(TAGS|DEVPATH)=' | tr '\n' ' ')"; return ;;
  esac
  if [ "$owner" != "plugdev 660" ]; then
    fail "$node is '$owner', not 'plugdev 660'"
  elif ! echo "$listed" | grep -q "serial E2E-UDEV  accessible"; then
    fail "e2e (plugdev, no seat) lists: $listed"
  elif [ "$rc" != 0 ] || ! cmp -s prog.image "$data/max.bin"; then
    fail "e2e (plugdev, no seat) download rc=$rc: $(cat cli.out)"
  elif [ "$rc_other" != 6 ] || ! grep -q "usermod -aG plugdev e2e-other" other.err ||
    ! grep -q "\"programmer\": \"$node\"" other.json || ! grep -q '"serial": "E2E-UDEV"' other.json; then
    fail "e2e-other rc=$rc_other: $(cat other.err) $(tr -d '\n' <other.json | cut -c1-300)"
  elif ! grep -q "installed but did not apply to $node" unapplied.out; then
    fail "a node the rule did not reach: $(cat unapplied.out)"
  else
    pass "$node plugdev 660 and uaccess; e2e lists and loads it; e2e-other: $(grep -o 'the udev rule gives.*' other.err | cut -c1-80)"
  fi
}

# --- the Windows programs under wine ------------------------------------------------------------
# wine's HID stack presents the kernel device to them as Windows does: winebus.sys reads the hidraw
# node (told of arrivals by udevd through libudev), hidclass.sys and hid.dll over it, SetupAPI
# lists it. One program is kept running for the whole run, so that wine's services start once.

wine=/usr/lib/wine/wine64
export WINEPREFIX=/root/.wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  WINESERVER=/usr/lib/wine/wineserver64 WINELOADER=/usr/lib/wine/wine64
# An exploration run (run_e2e.sh --wine-debug) traces the programs too, into their error output.
[ -z "$E2E_WINEDEBUG" ] || export WINEDEBUG="$E2E_WINEDEBUG"

# Waits up to $1 tries (a wine start each) until the exe lists none of the programmers with the
# serials that follow.
wait_unlisted() {
  tries=$1
  shift
  while [ "$tries" -gt 0 ]; do
    listed=$($tool list --json 2>/dev/null)
    left=""
    for serial in "$@"; do
      case $listed in *"\"serial\": \"$serial\""*) left=1 ;; esac
    done
    [ -n "$left" ] || return 0
    sleep 0.5
    tries=$((tries - 1))
  done
  return 1
}

# Waits up to $2 tries (a wine start each, a second or two) for the programmer with serial $1 to
# be listed by the exe: wine presents it a moment after its hidraw node appears.
wait_listed() {
  tries=$2
  while [ "$tries" -gt 0 ]; do
    case $($tool list --json 2>/dev/null) in *"\"serial\": \"$1\""*) return 0 ;; esac
    sleep 0.5
    tries=$((tries - 1))
  done
  return 1
}

# wine itself: the prefix made on the host, its services started in the guest, the exe run.
scenario_win_wine() {
  mkfifo /run/wine-keep
  t0=$(now_cs)
  # wine's own errors, from its services too, go to wine.err (told when this fails).
  WINEDEBUG=${E2E_WINEDEBUG:-fixme-all} "$wine" cmd.exe /c pause </run/wine-keep >/dev/null 2>wine.err &
  keeper=$!
  exec 8>/run/wine-keep
  # Into a file, not a pipe: the program that wins the race to start wine's server starts its
  # services too, which inherit its output and hold a pipe open for as long as wine runs.
  WINEDEBUG=${E2E_WINEDEBUG:--all} timeout 240 "$wine" /opt/tessaline/bin/tessaline-cli.exe --version \
    >wine.out 2>&1
  rc=$?
  out=$(grep -v "^[0-9a-f]\{4\}:" wine.out)
  t1=$(now_cs)
  again=$(timeout 60 "$wine" /opt/tessaline/bin/tessaline-cli.exe --version 2>&1)
  t2=$(now_cs)
  case "$rc $out" in
    "0 tessaline-cli"*) pass "wine ready in $((t1 - t0))0 ms, a start then $((t2 - t1))0 ms: $out" ;;
    *) fail "rc=$rc $out $again; wine: $(tail -n 20 wine.err | tr '\n' ' ')" ;;
  esac
}

# Ends the program that keeps wine's services up.
stop_wine() {
  [ -n "$keeper" ] || return 0
  exec 8>&-
  tries=100
  while kill -0 "$keeper" 2>/dev/null && [ "$tries" -gt 0 ]; do
    sleep 0.1
    tries=$((tries - 1))
  done
  "$WINESERVER" -k 2>/dev/null
  wait "$keeper"
}

# list --json: the HID interface path as SetupAPI gives it, and the serial number.
scenario_win_list() {
  start_programmer --serial E2E-WIN-7 || { fail "no hidraw node"; stop_programmer; return; }
  wait_listed E2E-WIN-7 20
  json=$($tool list --json 2>&1)
  rc=$?
  stop_programmer
  path='"path": "\\\\?\\hid#vid_10c4&pid_8468#'
  case $json in
    *"$path"*'"serial": "E2E-WIN-7"'*) [ "$rc" = 0 ] && pass "$(echo "$json" | tr -d '\n ' | cut -c1-120)" || fail "rc=$rc $json" ;;
    # wine's own errors (those of its device host and drivers too) tell why none was presented.
    *) fail "rc=$rc $json; wine: $(grep -v '^$' wine.err | tail -n 40 | tr '\n' ' ')" ;;
  esac
}

# Two programmers loaded at once with --all, each with the whole image.
scenario_win_all() {
  uhid_programmer --serial E2E-WIN-A --image-out a.bin >a.out 2>&1 &
  pa=$!
  uhid_programmer --serial E2E-WIN-B --image-out b.bin >b.out 2>&1 &
  pb=$!
  $tool download "$data/small.hex" --chip C8051F320 --all --wait-count 2 --wait 30 \
    >cli.out 2>cli.err
  rc=$?
  kill "$pa" "$pb" 2>/dev/null
  wait "$pa" "$pb" 2>/dev/null
  gota=$(sed -n 's/^PROGRAMMER //p' a.out)
  gotb=$(sed -n 's/^PROGRAMMER //p' b.out)
  length=$(wc -c <"$data/small.bin" | tr -d ' ')
  head -c "$length" a.bin >a.image
  head -c "$length" b.bin >b.image
  if [ "$rc" = 0 ] && grep -q E2E-WIN-A cli.out && grep -q E2E-WIN-B cli.out &&
    [ "$(field connects "$gota")" = 1 ] && [ "$(field connects "$gotb")" = 1 ] &&
    cmp -s a.image "$data/small.bin" && cmp -s b.image "$data/small.bin"; then
    pass "$(tail -n1 cli.out)"
  else
    fail "rc=$rc $(cat cli.out cli.err); A: $gota; B: $gotb"
  fi
}

# The station over two programmers, each loaded, unplugged and plugged in again: four units in
# the log, from a HEX file and into a log folder with Chinese names.
scenario_win_station() {
  rm -rf 日志
  mkdir 日志
  cp "$data/small.hex" 固件.hex
  log=日志/units.jsonl
  summary=""
  st=""
  for round in 1 2; do
    uhid_programmer --serial "E2E-WST-1" >st1.out 2>&1 &
    p1=$!
    uhid_programmer --serial "E2E-WST-2" >st2.out 2>&1 &
    p2=$!
    # wine 8 passes over a device whose hidraw node has the name of one it has not wholly let go
    # of yet (the kernel gives a freed name again at once): it never lists it, and the station
    # cannot see it. One that wine does not list is plugged in once more.
    if ! wait_listed E2E-WST-1 6; then
      echo "E2E-NOTE wine did not present E2E-WST-1; plugging it in once more"
      kill "$p1"
      wait "$p1"
      uhid_programmer --serial "E2E-WST-1" >st1.out 2>&1 &
      p1=$!
    fi
    if ! wait_listed E2E-WST-2 6; then
      echo "E2E-NOTE wine did not present E2E-WST-2; plugging it in once more"
      kill "$p2"
      wait "$p2"
      uhid_programmer --serial "E2E-WST-2" >st2.out 2>&1 &
      p2=$!
    fi
    # The first time both are attached before the station starts (its first look finds them);
    # the second time they arrive while it runs.
    if [ -z "$st" ]; then
      $tool station 固件.hex --chip C8051F320 --units 4 --log '日志\units.jsonl' --quiet \
        >station.out 2>station.err &
      st=$!
    fi
    # A round takes a few seconds under wine.
    tries=300
    while [ "$(lines_of "$log")" -lt $((round * 2)) ] && kill -0 "$st" 2>/dev/null &&
      [ "$tries" -gt 0 ]; do
      sleep 0.1
      tries=$((tries - 1))
    done
    kill "$p1" "$p2" 2>/dev/null
    wait "$p1" "$p2" 2>/dev/null
    summary="$summary $round: $(sed -n 's/^PROGRAMMER //p' st1.out | cut -d' ' -f1) $(sed -n 's/^PROGRAMMER //p' st2.out | cut -d' ' -f1);"
    wait_hidraw 50 gone
    # Plugged in again only once wine has taken both away: wine 8 handles a removal some time
    # after the node went, and one it handles after the same node came back takes the new
    # device away too (seen in a +plugplay trace: the new interface enabled, then removed).
    wait_unlisted 20 E2E-WST-1 E2E-WST-2
  done
  tries=300
  while kill -0 "$st" 2>/dev/null && [ "$tries" -gt 0 ]; do
    sleep 0.1
    tries=$((tries - 1))
  done
  kill "$st" 2>/dev/null
  wait "$st"
  rc=$?
  records=$(lines_of "$log")
  oks=$(grep -c '"outcome":"ok"' "$log" 2>/dev/null)
  if [ "$rc" = 0 ] && [ "$records" = 4 ] && [ "$oks" = 4 ] &&
    [ "$(grep -c '"serial":"E2E-WST-1"' "$log")" = 2 ] &&
    [ "$(grep -c '"serial":"E2E-WST-2"' "$log")" = 2 ] &&
    [ "$summary" = " 1: connects=1 connects=1; 2: connects=1 connects=1;" ]; then
    pass "4 units in $log;$summary"
  else
    fail "rc=$rc records=$records ok=$oks;$summary $(cat station.err) $(cat station.out)"
  fi
}

# The scenarios of both builds: under wine, those of the Linux build that share their shape run the
# exe, with the small image (every block costs more there) where the whole set is not the point.
scenario_win_download() { scenario_download_max; }
scenario_win_no_answer() { scenario_no_answer; }
scenario_win_unplug() { scenario_unplug; }
scenario_win_hotplug_wait() { download_after_plugging; }
scenario_win_exclusive() { scenario_two_sessions; }
scenario_win_baud() { scenario_baud; }
scenario_win_read_wake() { scenario_read_wake; }

# The Linux programs' scenarios, and the Windows programs' where their exes were given.
all=""
if [ -x /opt/tessaline/bin/tessaline-cli ]; then
  all="list download_max no_answer unplug noisy_programmer two_sessions hotplug_wait hotplug_kernel_events station line baud udev_rule"
  all="$all station_churn station_signals"
  [ -x /opt/tessaline/bin/window_driver ] && all="$all window"
  [ -x /opt/tessaline/bin/read_wake ] && all="$all read_wake"
fi
if [ -e /opt/tessaline/bin/tessaline-cli.exe ]; then
  all="$all win_wine win_list win_download win_no_answer win_unplug win_hotplug_wait win_all"
  all="$all win_station win_exclusive"
  [ -e /opt/tessaline/bin/baud_roundtrip.exe ] && all="$all win_baud"
  [ -e /opt/tessaline/bin/read_wake.exe ] && all="$all win_read_wake"
fi
run=${1:-$(echo $all | tr ' ' ',')}
echo "E2E-PLAN $(echo "$run" | tr ',' ' ')"
echo "E2E-NOTE booted in $(cut -d' ' -f1 /proc/uptime) s"
for scenario in $(echo "$run" | tr ',' ' '); do
  # wine starts before the first Windows scenario, also when only some are run.
  case $scenario in win_wine) ;; win_*)
    if [ -z "$keeper" ]; then
      asked=$scenario scenario=win_wine
      scenario_win_wine
      scenario=$asked
    fi
    ;;
  esac
  case $scenario in
    # The exe run by wine itself, so that $! of a program started in the background is its own.
    win_*) tool="$wine /opt/tessaline/bin/tessaline-cli.exe" under_wine=1 image=small ;;
    *) tool=tessaline-cli under_wine="" image=max ;;
  esac
  t0=$(now_cs)
  "scenario_$scenario"
  echo "E2E-NOTE $scenario took $(($(now_cs) - t0))0 ms"
  wait_hidraw 50 gone || echo "E2E-NOTE a hidraw node outlived scenario $scenario"
  # And gone for wine too before the next scenario plugs one in (see win_station).
  if [ -n "$under_wine" ]; then
    tries=20
    until [ "$($tool list --json 2>/dev/null | tr -d ' \r\n')" = "[]" ]; do
      tries=$((tries - 1))
      [ "$tries" -gt 0 ] || { echo "E2E-NOTE wine still lists a programmer after $scenario"; break; }
      sleep 0.5
    done
  fi
done
# For an exploration run: which of wine's processes run.
[ -z "$E2E_WINEDEBUG" ] || ps >ps.out 2>&1
stop_wine
