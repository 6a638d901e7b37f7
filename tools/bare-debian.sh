#!/usr/bin/env bash
# Tries every set-up path of the README on a bare Debian 12, as a new user would: makes
# one with debootstrap in DIR (minbase: no compiler, no cmake), copies this working tree
# into it, and runs in a chroot, each from what the path before it left:
#   quick    - tools/run-sample.sh: the editor on the demo BBS, quit with Q on a pty
#   install  - install-deps.sh, cmake -B build, cmake --build build, cmake --install build
#   package  - cpack -G DEB in build/, dpkg -i of the package, the installed program run
#   tests    - tools/test.sh: every test, the sanitizer build and the fuzz replay
# and prints each one's result and time. Needs root and Debian's package archive, so it is
# not part of CI. Usage: bash tools/bare-debian.sh DIR   (DIR must not exist, or be empty)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (debootstrap, chroot, mounts)" >&2; exit 2; }
root=$(realpath -m "$1")
if [ -e "$root" ] && [ -n "$(ls -A "$root")" ]; then
  echo "$0: $root is not empty" >&2; exit 2
fi
source=$(cd "$(dirname "$0")/.." && pwd)

command -v debootstrap >/dev/null || {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap </dev/null
}
# The archive this machine's apt already uses, so the chroot reaches the same one.
mirror=$(grep -rhoE '^(URIs:|deb) +[a-z]+://[^ ]+' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources \
  2>/dev/null | grep -v security | head -1 | awk '{print $2}' || true)
[ -n "$mirror" ] || { echo "$0: no Debian archive found in /etc/apt" >&2; exit 2; }

log_dir=$(mktemp -d)
results=()
mounted=0
cleanup() {
  if [ "$mounted" -eq 1 ]; then
    umount -R "$root/dev" "$root/proc" "$root/sys" 2>/dev/null || umount -lR "$root/dev" "$root/proc" "$root/sys" || true
  fi
}
trap cleanup EXIT

# Runs one step: its name, then the command; prints and records the result and time.
step() {
  local name=$1; shift
  local start=$SECONDS status=0
  echo "== $name"
  "$@" >"$log_dir/$name.log" 2>&1 || status=$?
  local took=$((SECONDS - start))
  if [ "$status" -eq 0 ]; then
    results+=("$(printf '%-10s passed   %4d s' "$name" "$took")")
  else
    results+=("$(printf '%-10s FAILED   %4d s  (status %d; log %s)' "$name" "$took" "$status" "$log_dir/$name.log")")
    tail -20 "$log_dir/$name.log"
  fi
  echo "${results[-1]}"
  return 0
}

in_chroot() { chroot "$root" /usr/bin/env -i HOME=/root TERM=xterm-256color LANG=C.UTF-8 \
  NODE_EXTRA_CA_CERTS=/etc/ssl/host-ca-certificates.crt \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash -c "cd /src && $1"; }

step debootstrap debootstrap --variant=minbase bookworm "$root" "$mirror"
[ -x "$root/bin/bash" ] || { printf '%s\n' "${results[@]}"; exit 1; }
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
mounted=1
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
# The certificates this machine trusts, for npm in the chroot (axe-core for the tests):
# where the registry is reached through a proxy of the site's, its authority is only
# here. Apart from the chroot's own bundle, which installing ca-certificates rewrites.
mkdir -p "$root/etc/ssl" && cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/host-ca-certificates.crt" 2>/dev/null || true

# The working tree as a clone would have it, with what is not yet committed: no build
# folders, nothing git ignores.
mkdir -p "$root/src"
(cd "$source" && git ls-files -co --exclude-standard -z | tar --null -T - -cf -) | tar -xf - -C "$root/src"

# The README's paths, in the order a user meets them.
# The quick start ends in the editor: a pty from script(1), and Q once the demo is up.
step quick in_chroot 'rm -rf sample; { while [ ! -e sample/STATUS.DAT ]; do sleep 1; done; sleep 2; printf q; sleep 2; } |
  script -qefc "bash tools/run-sample.sh" /dev/null | tee /tmp/quick.out >/dev/null; grep -q "Completed edit" /tmp/quick.out'
# A user who only installs starts without a build folder; the configure says the tests
# are off, since only the build's packages are there.
step install in_chroot 'rm -rf build && bash tools/install-deps.sh && cmake -B build | tee /tmp/configure.out &&
  grep -q "Tests off" /tmp/configure.out && cmake --build build -j"$(nproc)" &&
  cmake --install build && dediziru --version && test -f /usr/local/share/man/man1/dediziru.1.gz'
step package in_chroot '(cd build && cpack -G DEB) && dpkg -i build/dediziru_*.deb && /usr/bin/dediziru --version &&
  dpkg -L dediziru | grep -q /usr/share/man/man1/dediziru.1.gz'
step tests in_chroot 'bash tools/test.sh'

echo
echo "== bare Debian 12 ($root), each README path"
printf '%s\n' "${results[@]}"
! printf '%s\n' "${results[@]}" | grep -q FAILED
