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

# --- scenarios ----------------------------------------------------------------------------------

scenario_hidraw_node() {
  uhid_programmer >prog.out 2>&1 &
  prog=$!
  if wait_hidraw 50; then
    pass "$(ls /dev/hidraw*)"
  else
    fail "no hidraw node within 5 s"
  fi
  kill "$prog" 2>/dev/null
  wait "$prog"
}

all="hidraw_node"
run=${1:-$all}
echo "E2E-PLAN $(echo "$run" | tr ',' ' ')"
for scenario in $(echo "$run" | tr ',' ' '); do
  "scenario_$scenario"
  wait_hidraw 50 gone || echo "E2E-NOTE a hidraw node outlived scenario $scenario"
done
