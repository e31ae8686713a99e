#!/usr/bin/env bash
# End-to-end suite: boots a small Linux guest under QEMU (software emulation, no KVM needed) whose
# kernel has uhid and hidraw, and runs our binaries there against a programmer created from user
# space through /dev/uhid. This is the path a real user takes: hidapi, hidraw, the kernel's HID
# core and udev hotplug.
#
#   run_e2e.sh --work DIR [--bin PATH]... [--win-bin PATH]... [--data PATH]... [--only NAME[,NAME]]
#              [--time-limit S] [--boots N]
#
# --bin     a program for the guest (copied with the shared libraries it needs)
# --win-bin a Windows program for the guest, run there under wine: the guest then carries wine
#           (wine_files.txt) and a wine prefix, and wine's HID stack presents the kernel device
#           to the program as Windows does
# --data    a file for the guest, copied to /opt/tessaline/data
# --qt-plugin KIND=FILE  a Qt plugin to copy (platforms=.../libqoffscreen.so)
# --only    run just these scenarios
# --boots   boot the guest N times over the same files, each boot running the scenarios anew (a
#           race that one boot may miss); every boot must pass
# --wine-debug CHANNELS  WINEDEBUG for wine's services and the first programs (an exploration
#           run: +plugplay,+hid,warn+all ...); the guest sends wine.err and wine.out back, into
#           the work directory
#
# The guest kernel is Debian's cloud kernel (linux-image-cloud-amd64), fetched with
# `apt-get download` into $TESSALINE_E2E_CACHE (default ~/.cache/tessaline-e2e) and reused.
# The guest prints one line per scenario, "E2E <name> PASS|FAIL <detail>"; this script fails on
# any FAIL, on a scenario that reported nothing, and when the guest outlives the time limit.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
work=""
bins=()
win_bins=()
data=()
qt_plugins=()
only=""
wine_debug=""
time_limit=240
boots=1

while (($#)); do
  case $1 in
    --work) work=$2; shift 2 ;;
    --bin) bins+=("$2"); shift 2 ;;
    --win-bin) win_bins+=("$2"); shift 2 ;;
    --data) data+=("$2"); shift 2 ;;
    --qt-plugin) qt_plugins+=("$2"); shift 2 ;;
    --only) only=$2; shift 2 ;;
    --wine-debug) wine_debug=$2; shift 2 ;;
    --time-limit) time_limit=$2; shift 2 ;;
    --boots) boots=$2; shift 2 ;;
    *) echo "run_e2e: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ -n $work ]] || { echo "run_e2e: --work DIR is required" >&2; exit 2; }
only=${only:-${TESSALINE_E2E_ONLY:-}}

tools=(qemu-system-x86_64 busybox cpio depmod dpkg-deb apt-get)
((${#win_bins[@]})) && tools+=(wine x86_64-w64-mingw32-strip strings)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || {
    echo "run_e2e: $tool is missing; scripts/bootstrap installs it" >&2
    exit 2
  }
done

as_root() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }

# --- guest kernel -------------------------------------------------------------------------------

cache=${TESSALINE_E2E_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tessaline-e2e}
mkdir -p "$cache"

# The metapackage depends on the current ABI's image package (linux-image-6.1.0-NN-cloud-amd64).
kernel_package() {
  apt-cache depends linux-image-cloud-amd64 2>/dev/null |
    awk '/Depends: linux-image-[0-9]/ { print $2; exit }'
}

# Prints the directory holding vmlinuz and the module tree for the current kernel package.
fetch_kernel() {
  local pkg
  pkg=$(kernel_package)
  if [[ -z $pkg ]]; then
    echo "run_e2e: refreshing the package lists to find linux-image-cloud-amd64" >&2
    as_root apt-get update -qq >&2 || true
    pkg=$(kernel_package)
  fi
  if [[ -z $pkg ]]; then
    # Offline, or no package lists: the newest kernel fetched before still serves.
    local newest
    newest=$(find "$cache" -mindepth 2 -maxdepth 2 -name complete -printf '%h\n' 2>/dev/null | sort -V | tail -n1)
    [[ -n $newest ]] || { echo "run_e2e: cannot resolve linux-image-cloud-amd64 and no kernel is cached" >&2; return 1; }
    echo "$newest"
    return
  fi

  local dir=$cache/$pkg
  if [[ ! -f $dir/complete ]]; then
    echo "run_e2e: fetching $pkg" >&2
    local tmp
    tmp=$(mktemp -d "$cache/fetch.XXXXXX")
    local sandbox=()
    [[ $(id -u) -eq 0 ]] && sandbox=(-o APT::Sandbox::User=root)
    (cd "$tmp" && apt-get download -q "${sandbox[@]}" "$pkg" >&2)
    dpkg-deb -x "$tmp"/*.deb "$tmp/root"
    local abi=${pkg#linux-image-}
    rm -rf "$dir" && mkdir -p "$dir/modules"
    cp "$tmp/root/boot/vmlinuz-$abi" "$dir/vmlinuz"
    # Keep only the HID modules and what they depend on; the whole tree is ~100 MB.
    local src=$tmp/root/lib/modules/$abi
    depmod -b "$tmp/root" "$abi"
    local want=(kernel/drivers/hid/hid.ko kernel/drivers/hid/hid-generic.ko kernel/drivers/hid/uhid.ko)
    local deps
    deps=$(for m in "${want[@]}"; do grep "^$m:" "$src/modules.dep" | tr -d ':'; done | tr ' ' '\n' | sort -u)
    for m in $deps; do
      mkdir -p "$dir/modules/lib/modules/$abi/$(dirname "$m")"
      cp "$src/$m" "$dir/modules/lib/modules/$abi/$m"
    done
    cp "$src"/modules.order "$src"/modules.builtin "$src"/modules.builtin.modinfo "$dir/modules/lib/modules/$abi/"
    echo "$abi" >"$dir/abi"
    rm -rf "$tmp"
    touch "$dir/complete"
    # Older ABIs are of no further use.
    find "$cache" -mindepth 1 -maxdepth 1 -type d -name 'linux-image-*' ! -path "$dir" -exec rm -rf {} +
  fi
  echo "$dir"
}

# Several checkouts may share the cache: one fetch at a time.
exec 9>"$cache/lock"
flock 9
rm -rf "$cache"/fetch.*
kernel_dir=$(fetch_kernel)
flock -u 9
abi=$(cat "$kernel_dir/abi")

# --- initramfs ----------------------------------------------------------------------------------

root=$work/root
rm -rf "$root"
mkdir -p "$root"/{bin,sbin,usr/bin,usr/sbin,proc,sys,dev,run,tmp,etc,opt/tessaline/bin,opt/tessaline/data}

cp "$(command -v busybox)" "$root/bin/busybox"
while read -r applet; do
  [[ -e $root/$applet ]] || ln -s /bin/busybox "$root/$applet"
done < <("$root/bin/busybox" --list-full)

cp -a "$kernel_dir/modules/lib" "$root/"
depmod -b "$root" "$abi"

# The C.UTF-8 locale, as every Debian system has it (libc-bin): the programs read device strings
# in it.
if [[ -d /usr/lib/locale/C.utf8 ]]; then
  mkdir -p "$root/usr/lib/locale"
  cp -a /usr/lib/locale/C.utf8 "$root/usr/lib/locale/"
fi

# Copies a program and every shared library it loads, at the paths the loader looks for them.
copy_with_libs() {
  local file=$1 dest=$2
  mkdir -p "$root$(dirname "$dest")"
  cp -L "$file" "$root$dest"
  ldd "$file" 2>/dev/null | awk '/=> \// { print $3 } /^\t\// { print $1 }' | while read -r lib; do
    if [[ ! -e $root$lib ]]; then
      mkdir -p "$root$(dirname "$lib")"
      cp -L "$lib" "$root$lib"
    fi
  done
}

for b in "${bins[@]}"; do
  copy_with_libs "$b" "/opt/tessaline/bin/$(basename "$b")"
  # Debug information only makes the guest slower to unpack.
  strip --strip-debug "$root/opt/tessaline/bin/$(basename "$b")" 2>/dev/null || true
done
for d in "${data[@]}"; do
  cp -L "$d" "$root/opt/tessaline/data/"
done

# Qt plugins (the offscreen platform) and the libraries they load; QT_PLUGIN_PATH points here.
for p in "${qt_plugins[@]}"; do
  copy_with_libs "${p#*=}" "/opt/tessaline/plugins/${p%%=*}/$(basename "${p#*=}")"
done

# udevd, as a desktop runs it: hotplug events then come from the "udev" source after its rules.
udevadm=$(command -v udevadm || true)
if [[ -n $udevadm ]]; then
  copy_with_libs "$udevadm" /bin/udevadm
  mkdir -p "$root/lib/systemd" "$root/etc/udev/rules.d" "$root/lib/udev/rules.d"
  ln -sf /bin/udevadm "$root/lib/systemd/systemd-udevd"
  cp "$here/../../res/70-tessaline.rules" "$root/lib/udev/rules.d/"
fi

# --- wine ---------------------------------------------------------------------------------------
# Debian's wine 8 at its own paths: the loader, the server, and of its 700 Windows modules only
# those that the guest's programs and wine's own services load (wine_files.txt, and what those
# name), stripped of their
# debug information (kept stripped in the cache): the guest's files live in its memory, and
# unpacking them is emulated too. The prefix is made once on the host, where that takes seconds
# rather than minutes, and kept in the cache; its copies of wine's modules become links to them.
wine_lib=/usr/lib/x86_64-linux-gnu/wine
wine_nls=/usr/share/wine/nls

# The file of a shared library the guest's programs load by name at run time (ldd lists none of
# them): glibc loads libgcc_s for unwinding; win32u loads fontconfig, without which no window
# station is made (and hidclass then refuses wine's HID driver).
library_file() {
  /sbin/ldconfig -p | awk -v name="$1" '$1 == name && /x86-64/ { print $NF; exit }'
}

# The modules a Windows module names: its imports, its delay imports (which objdump does not
# list) and what it loads by name. Those that wine has no file for are left out by the caller.
pe_imports() {
  strings -a "$1" | awk '/^[A-Za-z0-9_.-]+\.([Dd][Ll][Ll]|[Dd][Rr][Vv]|[Ss][Yy][Ss]|[Ee][Xx][Ee])$/ {
    print tolower($0) }' | sort -u
}

# Made anew (on the host) when what make_wine_prefix sets changes.
prefix_version=2

make_wine_prefix() {
  local prefix=$1
  rm -rf "$prefix"
  mkdir -p "$prefix"
  echo "run_e2e: making the guest's wine prefix" >&2
  (
    export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY WAYLAND_DISPLAY
    # Not handed the lock: wine's server, started here, could outlive this and hold it.
    wine wineboot --init </dev/null >/dev/null 2>&1 9>&-
    # winebus reads hidraw through udev only with its SDL bus off: wine 8 starts its udev bus
    # only where SDL is disabled, and a failed SDL start (no libSDL2, as in the guest) does not
    # fall back to it, so no programmer would ever be presented.
    wine reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD \
      /d 0 /f </dev/null >/dev/null 2>&1 9>&-
    wineserver -w 9>&-
  )
  # Its copies of wine's modules and tables (those of the same name and size) become links to
  # them, made with one ln per folder: a fork per file takes minutes on a loaded machine.
  local size name path dir
  local -A source=() links=()
  local -a files
  while read -r size path; do
    source[${path##*/}]="$size $path"
  done < <(find "$wine_lib/x86_64-windows" "$wine_nls" -maxdepth 1 -type f -printf '%s %p\n')
  while read -r size path; do
    name=${path##*/}
    [[ ${source[$name]:-} == "$size "* ]] || continue
    dir=${path%/*}
    links[$dir]+="${source[$name]#* }"$'\n'
  done < <(find "$prefix/drive_c" -type f -printf '%s %p\n')
  for dir in "${!links[@]}"; do
    mapfile -t files <<<"${links[$dir]%$'\n'}"
    ln -sf -t "$dir" "${files[@]}"
  done
  echo "$prefix_version" >"$prefix/.e2e-complete"
}

stage_wine() {
  local version
  version=$(dpkg-query -W -f='${Version}' wine64 2>/dev/null || wine --version)
  local dir=$cache/wine-${version//[^A-Za-z0-9.+-]/_}
  exec 9>"$cache/lock"
  flock 9
  if [[ $(cat "$dir/prefix/.e2e-complete" 2>/dev/null) != "$prefix_version" ]]; then
    make_wine_prefix "$dir/prefix"
    # Another version's files are of no further use.
    find "$cache" -mindepth 1 -maxdepth 1 -type d -name 'wine-*' ! -path "$dir" -exec rm -rf {} +
  fi
  mkdir -p "$dir/x86_64-windows" "$root$wine_lib/x86_64-windows" "$root$wine_nls"
  local name file
  local -a seed=()
  while read -r name _; do
    case $name in
      '' | '#'*) ;;
      *.nls)
        file=$wine_nls/$name
        [[ -f $file ]] || { echo "run_e2e: wine has no $file" >&2; return 1; }
        cp "$file" "$root$file"
        ;;
      *)
        [[ -f $wine_lib/x86_64-windows/$name ]] || { echo "run_e2e: wine has no $name" >&2; return 1; }
        seed+=("$name")
        ;;
    esac
  done <"$here/wine_files.txt"
  for f in "${win_bins[@]}"; do
    seed+=($(pe_imports "$f"))
  done
  # The modules and, transitively, what they import; an import that wine has no file for is
  # an API set, resolved through apisetschema.dll.
  local -A seen=()
  while ((${#seed[@]})); do
    name=${seed[0],,}
    seed=("${seed[@]:1}")
    [[ -z ${seen[$name]:-} ]] || continue
    seen[$name]=1
    file=$wine_lib/x86_64-windows/$name
    [[ -f $file ]] || continue
    [[ -f $dir/x86_64-windows/$name ]] ||
      x86_64-w64-mingw32-strip --strip-debug -o "$dir/x86_64-windows/$name" "$file"
    cp "$dir/x86_64-windows/$name" "$root$file"
    seed+=($(pe_imports "$file"))
    # A module with a Unix side: ntdll.so, win32u.so, winebus.so (libudev) and so on.
    file=$wine_lib/x86_64-unix/${name%.*}.so
    [[ ! -f $file ]] || copy_with_libs "$file" "$file"
  done
  flock -u 9
  local f
  for f in /usr/lib/wine/wine64 /usr/lib/wine/wineserver64; do copy_with_libs "$f" "$f"; done
  for f in libgcc_s.so.1 libfontconfig.so.1; do
    file=$(library_file "$f")
    [[ -n $file ]] || { echo "run_e2e: $f is missing" >&2; return 1; }
    copy_with_libs "$file" "$file"
  done
  mkdir -p "$root/root"
  cp -a "$dir/prefix" "$root/root/.wine"
  rm -f "$root/root/.wine/.e2e-complete"
  # wine.inf with its time: the prefix records the time of the one that made it, and wine
  # updates a prefix (which takes long) when they differ or wine.inf is missing.
  mkdir -p "$root/usr/share/wine"
  cp -p /usr/share/wine/wine.inf "$root/usr/share/wine/"
  # fontconfig's own settings, without which it complains on every wine start.
  if [[ -f /etc/fonts/fonts.conf ]]; then
    mkdir -p "$root/etc/fonts"
    cp /etc/fonts/fonts.conf "$root/etc/fonts/"
  fi
  for f in "${win_bins[@]}"; do
    x86_64-w64-mingw32-strip --strip-debug -o "$root/opt/tessaline/bin/$(basename "$f")" "$f"
  done
}
((${#win_bins[@]} == 0)) || stage_wine

# Two users without a seat: e2e in the group plugdev, which the udev rule gives the programmer
# to, and e2e-other in no group of the rule's (udev_rule).
printf 'root:x:0:0:root:/root:/bin/sh\ne2e:x:1000:1000::/tmp:/bin/sh\ne2e-other:x:1001:1001::/tmp:/bin/sh\n' \
  >"$root/etc/passwd"
# The guest's name resolves without a network (wine looks it up as it starts).
printf '127.0.0.1 localhost e2e\n' >"$root/etc/hosts"
printf 'root:x:0:\nplugdev:x:46:e2e\ne2e:x:1000:\ne2e-other:x:1001:\n' >"$root/etc/group"

install -m 0755 "$here/guest_init.sh" "$root/init"
install -m 0755 "$here/scenarios.sh" "$root/opt/tessaline/scenarios.sh"

# Owned by root in the guest, whoever builds it: wine refuses a prefix owned by another user.
(cd "$root" && find . -print0 | cpio --null -o -H newc -R 0:0 --quiet | gzip -1) >"$work/initramfs.cpio.gz"

# --- boot ---------------------------------------------------------------------------------------

# no_timer_check: on a loaded host the emulated timer may tick too late for the kernel's check
# of it at boot, which then panics ("IO-APIC + timer doesn't work").
append="console=ttyS0 quiet panic=-1 rdinit=/init no_timer_check"
[[ -n $only ]] && append+=" e2e.only=$only"
[[ -n $wine_debug ]] && append+=" e2e.winedebug=$wine_debug"
memory=768
if ((${#win_bins[@]})); then
  # Under QEMU's emulation with SMAP the kernel faults on the user-mode iretq that wine's
  # system-call return takes, and every wine process dies: the guest runs without SMAP. wine's
  # services and the programs need more memory than the Linux scenarios.
  append+=" clearcpuid=smap"
  memory=1280
fi

# Boot $1 of $boots: runs the guest and checks what it reported (in guest.log, or guest-N.log where
# there are several boots); the first that fails ends the run.
boot_once() {
  local boot_text="" raw=$work/guest.raw
  log=$work/guest.log
  if ((boots > 1)); then
    boot_text=", boot $1 of $boots"
    raw=$work/guest-$1.raw log=$work/guest-$1.log
  fi
  echo "run_e2e: booting $abi ($(du -h "$work/initramfs.cpio.gz" | cut -f1) initramfs)$boot_text" >&2
  status=0
  timeout --kill-after=5 "$time_limit" \
    qemu-system-x86_64 -accel tcg -cpu max -M q35 -m "$memory" -smp 1 -nographic -no-reboot -nodefaults \
    -serial stdio -kernel "$kernel_dir/vmlinuz" -initrd "$work/initramfs.cpio.gz" -append "$append" \
    </dev/null >"$raw" 2>&1 || status=$?
  # Drop carriage returns and the firmware's terminal escapes so that result lines start a line.
  sed -e 's/\r$//' -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g' -e 's/\x1bc//g' <"$raw" >"$log"
  # The files the guest sent back (--wine-debug), into the work directory; out of the log.
  while read -r name; do
    sed -n "/^E2E-FILE $name\$/,/^E2E-FILE-END/p" "$log" | sed '1d;$d' | base64 -d | gunzip \
      >"$work/$name" 2>/dev/null || true
    echo "run_e2e: the guest's $name is in $work/$name" >&2
  done < <(sed -n 's/^E2E-FILE \(.*\)$/\1/p' "$log")
  sed -i '/^E2E-FILE /,/^E2E-FILE-END/d' "$log"

  if grep -q '^E2E-DONE' "$log"; then :; else
    if ((status == 124 || status == 137)); then
      echo "run_e2e: FAIL: the guest did not finish within ${time_limit}s" >&2
    else
      echo "run_e2e: FAIL: the guest stopped before finishing (status $status)" >&2
    fi
    echo "----- guest log" >&2; cat "$log" >&2
    exit 1
  fi

  planned=$(sed -n 's/^E2E-PLAN //p' "$log" | tail -n1)
  failed=0
  for name in $planned; do
    line=$(grep -E "^E2E $name (PASS|FAIL)" "$log" | tail -n1 || true)
    if [[ -z $line ]]; then
      echo "run_e2e: FAIL: scenario $name reported nothing" >&2
      failed=1
    elif [[ $line == *" FAIL"* ]]; then
      failed=1
    fi
  done
  if grep -q '^E2E [^ ]* FAIL' "$log"; then failed=1; fi

  echo "run_e2e: results"
  grep -E '^E2E [^ ]+ (PASS|FAIL)' "$log" || true
  if ((failed)); then
    echo "----- guest log" >&2; cat "$log" >&2
    echo "run_e2e: FAIL (guest log: $log)" >&2
    exit 1
  fi
  echo "run_e2e: all $(wc -w <<<"$planned") scenarios passed"
}

for ((boot = 1; boot <= boots; boot++)); do
  boot_once "$boot"
done
