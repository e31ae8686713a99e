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

# Centiseconds since boot.
now_cs() { tr -d . </proc/uptime | cut -d' ' -f1; }

# --- scenarios ----------------------------------------------------------------------------------

# tessaline-cli list: nothing attached, then one programmer with its serial number.
scenario_list() {
  out=$(tessaline-cli list 2>&1)
  rc=$?
  case $out in *"no programmer"*) ;; *) fail "empty bus: rc=$rc $out"; return ;; esac
  start_programmer --serial E2E-LIST-7 || { fail "no hidraw node"; stop_programmer; return; }
  out=$(tessaline-cli list 2>&1)
  rc=$?
  json=$(tessaline-cli list --json 2>&1)
  stop_programmer
  case $out in
    *"/dev/hidraw"*"E2E-LIST-7"*accessible*) ;;
    *) fail "rc=$rc $out"; return ;;
  esac
  case $json in
    *'"serial": "E2E-LIST-7"'*) ;;
    *) fail "json: $json"; return ;;
  esac
  [ "$rc" = 0 ] && pass "$(echo "$out" | head -n1)" || fail "rc=$rc"
}

# The bridge's baud rate over control reports: read, set, read back; the programmer keeps it.
scenario_baud() {
  start_programmer || { fail "no hidraw node"; stop_programmer; return; }
  out=$(baud_roundtrip 57600 2>&1)
  rc=$?
  stop_programmer
  if [ "$rc" = 0 ] && [ "$out" = "BAUD before=115200 set=ok after=57600" ] &&
    [ "$(field baud "$got")" = 57600 ]; then
    pass "$out"
  else
    fail "rc=$rc $out; programmer: $got"
  fi
}

# The installed udev rule tags the programmer's hidraw node "uaccess", from which logind grants the
# user at the seat access without root.
scenario_udev_rule() {
  start_programmer || { fail "no hidraw node"; stop_programmer; return; }
  udevadm settle --timeout=10 2>/dev/null
  node=$(ls /dev/hidraw* | head -n1)
  props=$(udevadm info --query=property --name="$node" 2>&1)
  stop_programmer
  case $props in
    *TAGS=*:uaccess:*) pass "$node tagged uaccess" ;;
    *) fail "$node not tagged uaccess: $(echo "$props" | grep -E '^(TAGS|DEVPATH)=' | tr '\n' ' ')" ;;
  esac
}

all="list baud udev_rule"
run=${1:-$all}
echo "E2E-PLAN $(echo "$run" | tr ',' ' ')"
for scenario in $(echo "$run" | tr ',' ' '); do
  "scenario_$scenario"
  wait_hidraw 50 gone || echo "E2E-NOTE a hidraw node outlived scenario $scenario"
done
