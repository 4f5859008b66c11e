#!/usr/bin/env bash
# Runs the README's two commands, `scripts/demo.sh` and `scripts/test.sh`, as a new user would: as root
# on a minimal Debian 12 (debootstrap --variant=minbase bookworm, and git), in a fresh clone of this
# repository's HEAD. Whatever a script needs and does not install fails here, even where this machine
# happens to have it. Reports each command's exit status and time; exit status 0 when both passed.
#
#   scripts/fresh-check.sh            both commands
#   scripts/fresh-check.sh demo       only scripts/demo.sh (quick: a check of the set-up alone)
#   scripts/fresh-check.sh --shell    a shell in a fresh root with the clone, to look into a failure
#
# Needs root (debootstrap, chroot, mounts). The packages come from this machine's own apt sources, as its
# apt configuration names them, through its proxies; its DNS set-up, its extra CA certificates
# (/usr/local/share/ca-certificates) and NODE_EXTRA_CA_CERTS are passed on, so that apt and npm work in
# the root as they do here. Only what is committed is checked: uncommitted changes are left out.
#
# The cache folder ($QUORVALE_FRESH_CACHE, default /var/cache/quorvale-fresh-check) keeps:
#   base/       the minimal root, brought up to date; made again when any of its packages is out of date
#   archives/   every .deb a run downloaded, shared by the runs, so a rerun downloads only what changed
#   root/       the last run's root (a copy of base/ with the clone in /root/quorvale), kept to look into
#               until the next run
#   logs/       that run's logs: bootstrap.log, demo.log, test.log
# A rerun still installs every package into a fresh copy of the minimal root: only downloads are saved.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

what=both
case "${1:-}" in
  "") ;;
  demo) what=demo ;;
  --shell) what=shell ;;
  -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
  *) echo "usage: scripts/fresh-check.sh [demo | --shell]" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "fresh-check: needs root (debootstrap, chroot and mounts)" >&2; exit 2; }

cache=${QUORVALE_FRESH_CACHE:-/var/cache/quorvale-fresh-check}
base=$cache/base
root=$cache/root
logs=$cache/logs
suite=bookworm
# What the base root is made of: a base made otherwise is made again.
recipe="debootstrap --variant=minbase --include=git $suite"
clone=/root/quorvale

"$here/scripts/install-deps.sh" fresh-check
mkdir -p "$cache/archives" "$logs"
# One run at a time on a machine: another one waits for this one to end.
exec 9>"$cache/lock"
flock 9

# ---- mounts, and what is left running in a root

mounted=() # mount points made by this run, in order

Mount() { # Mount TARGET MOUNT-ARGUMENTS...
  local target=$1
  shift
  mount "$@" "$target"
  mounted+=("$target")
}

# Processes whose root is ROOT: what a test left running there (an X server, a wineserver).
EndProcessesIn() {
  local root=$1 pid pids=() try
  for try in TERM TERM KILL; do
    pids=()
    for pid in /proc/[0-9]*; do
      [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ] && pids+=("${pid#/proc/}")
    done
    [ ${#pids[@]} -eq 0 ] && return 0
    echo "fresh-check: ending what is still running in $root: ${pids[*]}" >&2
    kill -s "$try" "${pids[@]}" 2>/dev/null || true
    sleep 2
  done
}

UnmountAll() {
  local i
  [ ${#mounted[@]} -gt 0 ] || return 0
  EndProcessesIn "${mounted[0]%/*}"
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" || true
  done
  mounted=()
}

# Mount points at or below DIR (none may be left before DIR is removed or copied).
MountsBelow() {
  awk -v dir="$1" '$5 == dir || index($5, dir "/") == 1 { print $5 }' /proc/self/mountinfo
}

RemoveRoot() {
  local dir=$1
  [ -e "$dir" ] || return 0
  EndProcessesIn "$dir"
  local mp
  for mp in $(MountsBelow "$dir" | sort -r); do umount "$mp" 2>/dev/null || umount -l "$mp" || true; done
  if [ -n "$(MountsBelow "$dir")" ]; then
    echo "fresh-check: $dir still has mounts; not removing it" >&2
    exit 1
  fi
  rm -rf --one-file-system "$dir"
}

trap 'UnmountAll' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# MountSystem ROOT: what programs expect of a running system.
MountSystem() {
  local r=$1
  Mount "$r/proc" -t proc proc
  Mount "$r/sys" --rbind /sys
  mount --make-rslave "$r/sys"
  Mount "$r/dev" --bind /dev
  Mount "$r/dev/pts" --bind /dev/pts
  # A tmpfs of its own: what the tests leave in shared memory stays in the root.
  Mount "$r/dev/shm" -t tmpfs -o mode=1777,nosuid,nodev shm
  Mount "$r/var/cache/apt/archives" --bind "$cache/archives"
}

# The environment of a root login on a new machine, with this machine's proxies and CA set-up.
root_env=(HOME=/root USER=root LOGNAME=root SHELL=/bin/bash "TERM=${TERM:-dumb}"
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
for var in http_proxy https_proxy ftp_proxy no_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY NO_PROXY NODE_EXTRA_CA_CERTS; do
  [ -n "${!var:-}" ] && root_env+=("$var=${!var}")
done

InRoot() { # InRoot ROOT COMMAND...: a command in ROOT, as root logged in there
  local r=$1
  shift
  chroot "$r" /usr/bin/env -i "${root_env[@]}" "$@"
}

# ---- the apt set-up this machine uses, for the root

# The Debian sources of this machine's apt configuration, for the suite of the root: "URI SUITE COMPONENT"
# lines. On a machine of another Debian release its own suites (and their -updates and -security) are
# named as the root's instead.
Sources() {
  local own
  # shellcheck disable=SC1091
  own=$(. /etc/os-release && echo "${VERSION_CODENAME:-$suite}")
  # shellcheck disable=SC2016 # apt's own $(FIELD) names
  apt-get indextargets --format '$(TARGET_OF) $(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' |
    awk -v own="$own" -v suite="$suite" '$1 == "deb" && ($3 == own || index($3, own "-") == 1) {
      print $2, suite substr($3, length(own) + 1), $4 }' | sort -u
}

# Writes into ROOT what makes apt, DNS and TLS clients there work as here.
ConfigureRoot() {
  local r=$1
  Sources | awk '{ line[$1 " " $2] = line[$1 " " $2] " " $3 } END { for (k in line) print "deb " k line[k] }' |
    sort >"$r/etc/apt/sources.list"
  rm -f "$r"/etc/apt/sources.list.d/*
  # Proxies as this machine's apt has them.
  apt-config dump | grep -E '^Acquire::[a-z]+::Proxy' >"$r/etc/apt/apt.conf.d/01proxy" || rm -f "$r/etc/apt/apt.conf.d/01proxy"
  cp -L /etc/resolv.conf "$r/etc/resolv.conf"
  [ -f /etc/hosts ] && cp -L /etc/hosts "$r/etc/hosts"
  # Taken into the root's CA bundle when a script installs ca-certificates.
  if [ -d /usr/local/share/ca-certificates ]; then
    mkdir -p "$r/usr/local/share/ca-certificates"
    cp -a /usr/local/share/ca-certificates/. "$r/usr/local/share/ca-certificates/"
  fi
  # A certificate file of its own (not the bundle ca-certificates makes) goes in at the same path.
  if [ -n "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f "$NODE_EXTRA_CA_CERTS" ] && [[ "$NODE_EXTRA_CA_CERTS" != /etc/ssl/* ]]; then
    mkdir -p "$r$(dirname "$NODE_EXTRA_CA_CERTS")"
    cp -L "$NODE_EXTRA_CA_CERTS" "$r$NODE_EXTRA_CA_CERTS"
  fi
  # No services are started in a chroot: they would outlive the run and hold its mounts.
  printf '#!/bin/sh\nexit 101\n' >"$r/usr/sbin/policy-rc.d"
  chmod 755 "$r/usr/sbin/policy-rc.d"
}

# True when every package in the base root is at the version its sources offer now.
BaseIsCurrent() {
  [ "$(cat "$base/.complete" 2>/dev/null)" = "$recipe" ] || return 1
  ConfigureRoot "$base"
  MountSystem "$base"
  local pending
  InRoot "$base" apt-get update -qq >>"$logs/bootstrap.log" 2>&1 || { UnmountAll; return 1; }
  pending=$(InRoot "$base" apt-get -s dist-upgrade | grep -c '^Inst ' || true)
  InRoot "$base" sh -c 'rm -rf /var/lib/apt/lists/* && mkdir -p /var/lib/apt/lists/partial'
  UnmountAll
  [ "$pending" -eq 0 ] || echo "fresh-check: $pending packages of the cached root are out of date"
  [ "$pending" -eq 0 ]
}

MakeBase() {
  local mirror
  mirror=$(Sources | awk -v suite="$suite" '$2 == suite { print $1; exit }')
  [ -n "$mirror" ] || { echo "fresh-check: no '$suite' source in this machine's apt configuration" >&2; exit 1; }
  RemoveRoot "$base"
  # git as well: a new user has it, to clone the repository.
  echo "fresh-check: $recipe, from $mirror"
  debootstrap --variant=minbase --include=git --cache-dir="$cache/archives" "$suite" "$base" "$mirror" \
    >>"$logs/bootstrap.log" 2>&1 || {
    tail -n 20 "$logs/bootstrap.log" >&2
    echo "fresh-check: debootstrap failed (log: $logs/bootstrap.log)" >&2
    exit 1
  }
  ConfigureRoot "$base"
  MountSystem "$base"
  # The updates and security sources too, as a new installation gets them.
  InRoot "$base" sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get dist-upgrade -y -qq &&
    rm -rf /var/lib/apt/lists/* && mkdir -p /var/lib/apt/lists/partial' >>"$logs/bootstrap.log" 2>&1 || {
    tail -n 20 "$logs/bootstrap.log" >&2
    echo "fresh-check: bringing the root up to date failed (log: $logs/bootstrap.log)" >&2
    exit 1
  }
  UnmountAll
  echo "$recipe" >"$base/.complete"
}

# ---- the run

rm -f "$logs"/*.log
started=$SECONDS
if BaseIsCurrent; then
  echo "fresh-check: the cached minimal root is current ($base)"
else
  MakeBase
fi
echo "fresh-check: minimal root ready in $((SECONDS - started)) s"

RemoveRoot "$root"
cp -a "$base" "$root"
rm -f "$root/.complete"
commit=$(git -C "$here" rev-parse HEAD)
git clone -q --no-checkout "$here" "$root$clone"
git -C "$root$clone" checkout -q --detach "$commit"
[ -z "$(git -C "$here" status --porcelain --untracked-files=no)" ] ||
  echo "fresh-check: uncommitted changes are left out: the root has $(git -C "$here" log -1 --format='%h %s')"
echo "fresh-check: clone of $(git -C "$here" log -1 --format='%h') in $root$clone"
MountSystem "$root"

if [ "$what" = shell ]; then
  echo "fresh-check: a shell in the root (exit it to unmount)"
  InRoot "$root" bash -c "cd $clone && exec bash -i"
  exit 0
fi

commands=(scripts/demo.sh)
[ "$what" = both ] && commands+=(scripts/test.sh)
status=0
results=()
for command in "${commands[@]}"; do
  name=$(basename "$command" .sh)
  echo "fresh-check: $command (log: $logs/$name.log)"
  t0=$SECONDS
  rc=0
  InRoot "$root" bash -c "cd $clone && $command" </dev/null >"$logs/$name.log" 2>&1 || rc=$?
  results+=("$(printf '%-16s exit %d, %d min %02d s' "$command" "$rc" $(((SECONDS - t0) / 60)) $(((SECONDS - t0) % 60)))")
  if [ $rc -ne 0 ]; then
    tail -n 40 "$logs/$name.log"
    status=1
  fi
done

# Downloads no longer offered are of no use to later runs.
InRoot "$root" apt-get autoclean -qq >/dev/null 2>&1 || true
UnmountAll

echo
echo "fresh-check on a minimal Debian 12, as root, clone of ${commit:0:7}:"
printf '  %s\n' "${results[@]}"
echo "  all of it: $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s; logs in $logs, the root in $root"
exit $status
