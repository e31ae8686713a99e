#!/bin/sh
# /init of the end-to-end guest: mounts the kernel file systems, loads the HID modules, starts
# udevd as a desktop would, runs the scenarios and powers the machine off. Every line the host
# looks at starts with "E2E".

export PATH=/opt/tessaline/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
mkdir -p /dev/shm
mount -t tmpfs tmpfs /dev/shm
mkdir -p /root /run/udev
hostname e2e

# hid-generic binds the device created through /dev/uhid; without it no hidraw node appears.
for m in hid uhid hid-generic; do
  modprobe "$m" || echo "E2E-NOTE modprobe $m failed"
done

if [ -x /lib/systemd/systemd-udevd ]; then
  # Names resolved as the rules are read, from the guest's own /etc/group: the rule's group.
  /lib/systemd/systemd-udevd --daemon --resolve-names=early 2>/dev/null ||
    echo "E2E-NOTE udevd did not start"
fi

only=$(sed -n 's/.*e2e\.only=\([^ ]*\).*/\1/p' /proc/cmdline)
# wine's debug channels for an exploration run (run_e2e.sh --wine-debug): its services and the
# programs trace into wine.err and wine.out, which go back to the host with the other outputs.
E2E_WINEDEBUG=$(sed -n 's/.*e2e\.winedebug=\([^ ]*\).*/\1/p' /proc/cmdline)
export E2E_WINEDEBUG
cd /tmp
echo
/bin/sh /opt/tessaline/scenarios.sh "$only"
if [ -n "$E2E_WINEDEBUG" ]; then
  # Compressed over the serial line, the last 8 MB of each: a trace is megabytes. The programs'
  # own outputs of the last scenarios come along.
  for f in *.out *.err; do
    [ -e "$f" ] || continue
    echo "E2E-FILE $f"
    tail -c 8000000 "$f" | gzip -c | base64
    echo "E2E-FILE-END"
  done
fi
echo "E2E-DONE"

sync
poweroff -f
