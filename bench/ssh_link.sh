#!/usr/bin/env bash
# The editor over a real SSH link: an OpenSSH client and server in two network
# namespaces made here, joined through vde_switch and wirefilter (a rate and a delay
# each way), the client side a libvterm screen that answers status requests
# (build/bench/slow_line with a command). For each link, Down held 5 s at 30 a second
# (150 keys), the same again after five seconds in which the terminal reads nothing, and
# 14 presses, for our editor, the curses editor (bench/curses_editor) and our editor
# under mosh; one line per run, then a table. Everything it made is taken down at the
# end, also on failure. Needs root; brings openssh, vde2, mosh and iproute2 through
# tools/install-deps.sh --ssh-bench.
#
# Usage: bench/ssh_link.sh [LINK ...]   LINK is BYTES_PER_S:DELAY_MS (default 960:50 8000:100)
# EDITORS (default "keys ours curses mosh"; keys: the keys alone, read by head(1) on
# the far end, the time they take to get there) and CASES (default "5:1 5:2 0.47:1", seconds of
# keys and bursts) choose the runs; OURS names another build of the editor to run as ours.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
ours=${OURS:-$root/build/dediziru}
bash tools/install-deps.sh --tests --ssh-bench >&2
[ -f build/CMakeCache.txt ] || cmake -B build >&2
cmake --build build -j8 --target dediziru make_sample_bbs slow_line curses_editor >&2
[ $# -gt 0 ] || set -- 960:50 8000:100

out=$root/build/bench/ssh
tag=dz$$
client=${tag}c server=${tag}s link=${tag}l
mkdir -p "$out"
work=$(mktemp -d "$out/run.XXXXXX")
cleanup() {
  set +e
  for pidfile in "$work"/*.pid; do
    [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
  done
  for ns in "$client" "$server" "$link"; do
    # Every process left in the namespace, by the namespace's own list.
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null; done
  done
  sleep 0.3
  for ns in "$client" "$server" "$link"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

for ns in "$client" "$server" "$link"; do ip netns add "$ns"; ip -n "$ns" link set lo up; done
clientAddress=10.213.77.1 serverAddress=10.213.77.2

# A link: taps A and B in the link's namespace, joined by a hub and a wirefilter, then
# moved to the client and the server (the switch and the filter keep their ends).
make_link() {
  local rate=$1 delay=$2 dir=$work/vde
  rm -rf "$dir"
  for ns in "$client" "$server"; do
    for dev in $(ip -n "$ns" -o link show | awk -F': ' '{print $2}' | grep -v '^lo$'); do
      ip -n "$ns" link del "${dev%@*}" 2>/dev/null || true
    done
  done
  for pid in $(ip netns pids "$link"); do kill "$pid" 2>/dev/null || true; done
  sleep 0.2
  ip -n "$link" tuntap add dev tapa mode tap
  ip -n "$link" tuntap add dev tapb mode tap
  ip netns exec "$link" vde_switch --daemon --hub --tap tapa --sock "$dir" \
    --pidfile "$work/switch.pid" </dev/null >"$work/switch.log" 2>&1
  for _ in $(seq 50); do [ -e "$dir/ctl" ] && break; sleep 0.1; done
  # -N: each direction its own queue, so answers never wait behind a frame going the
  # other way; the bandwidth and the delay apply to each direction.
  ip netns exec "$link" setsid -f sh -c "sleep infinity | wirefilter -N -v $dir:tap://tapb -b $rate -d $delay" \
    </dev/null >"$work/wirefilter.log" 2>&1
  sleep 0.5
  ip -n "$link" link set tapa netns "$client"
  ip -n "$link" link set tapb netns "$server"
  ip -n "$client" addr add "$clientAddress/24" dev tapa
  ip -n "$server" addr add "$serverAddress/24" dev tapb
  ip -n "$client" link set tapa up
  ip -n "$server" link set tapb up
  # Both ends know each other: no ARP wait behind a queued frame.
  local ca sa
  ca=$(ip -n "$client" link show tapa | awk '/ether/ {print $2}')
  sa=$(ip -n "$server" link show tapb | awk '/ether/ {print $2}')
  ip -n "$client" neigh replace "$serverAddress" lladdr "$sa" dev tapa nud permanent
  ip -n "$server" neigh replace "$clientAddress" lladdr "$ca" dev tapb nud permanent
}

# sshd in the server's namespace with keys of its own, for root by key only.
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"
mkdir -p /run/sshd
cat >"$work/sshd_config" <<EOF
ListenAddress $serverAddress
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
AcceptEnv LANG LC_*
PidFile $work/sshd.pid
PrintMotd no
PrintLastLog no
Compression no
EOF
ssh_options=(-i "$work/client_key" -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null
  -o LogLevel=ERROR -o ControlPath="$work/master" -o Compression=no)

./build/make_sample_bbs "$work/ours" >&2
./build/make_sample_bbs "$work/curses" >&2

results=()
run() {  # label, local editor for the final screen, directory, seconds, bursts, command...
  local label=$1 editor=$2 dir=$3 seconds=$4 bursts=$5
  shift 5
  local line
  line=$(ip netns exec "$client" ./build/bench/slow_line --dir "$dir" --editor "$editor" --rate 0 \
    --seconds "$seconds" --bursts "$bursts" --label "$label" -- "$@" 2>"$work/run.err" | tail -1) || true
  echo "$line"
  # Where the screen came out wrong, the rows that differ.
  case $line in *WRONG*) grep -A2 differs "$work/run.err" >&2 || true ;; esac
  [ -z "${SSH_BENCH_DEBUG:-}" ] || cat "$work/run.err" >&2
  results+=("$line")
}

for shape in "$@"; do
  rate=${shape%%:*} delay=${shape##*:}
  make_link "$rate" "$delay"
  ip netns exec "$server" /usr/sbin/sshd -f "$work/sshd_config"
  for _ in $(seq 50); do [ -s "$work/sshd.pid" ] && break; sleep 0.1; done
  # One login per link, shared by every run on it. The master has a terminal of its
  # own, which makes ssh treat the connection as interactive (no Nagle delay on the
  # keys): runs through a master of a connection without one see each key wait for the
  # last frame's acknowledgement.
  ip netns exec "$client" setsid ssh "${ssh_options[@]}" -o ControlMaster=yes -tt "root@$serverAddress" \
    'sleep 3600' </dev/null >"$work/master.log" 2>&1 &
  echo $! >"$work/master.pid"
  for _ in $(seq 600); do [ -S "$work/master" ] && break; sleep 0.1; done
  link_name="$rate B/s, $delay ms"
  for seconds_bursts in ${CASES:-5:1 5:2 0.47:1}; do
    seconds=${seconds_bursts%%:*} bursts=${seconds_bursts##*:}
    for editor in ${EDITORS:-keys ours curses mosh}; do
      # The second burst is our editor's alone.
      [ "$bursts" = 1 ] || [ "$editor" = ours ] || continue
      case $editor in
        keys) # The keys alone, read by head in a raw terminal: their own floor.
          line=$(ip netns exec "$client" ./build/bench/slow_line --dir "$work/ours" --rate 0 --seconds "$seconds" \
            --keys-alone 1 --label "keys alone, $link_name" -- ssh "${ssh_options[@]}" -tt "root@$serverAddress" \
            "stty raw -echo; head -c $(awk -v s="$seconds" 'BEGIN { printf "%d", int(s * 30 + 0.5) * 3 }') >/dev/null" \
            2>/dev/null | tail -1) || true
          echo "$line"
          results+=("$line") ;;
        ours) run "ours, $link_name" "$ours" "$work/ours" "$seconds" "$bursts" \
                ssh "${ssh_options[@]}" -tt "root@$serverAddress" "cd $work/ours && exec $ours" ;;
        curses) run "curses, $link_name" "$root/build/bench/curses_editor" "$work/curses" "$seconds" 1 \
                  ssh "${ssh_options[@]}" -tt "root@$serverAddress" \
                  "cd $work/curses && exec $root/build/bench/curses_editor" ;;
        mosh) run "mosh, $link_name" "$ours" "$work/ours" "$seconds" 1 \
                mosh --ssh="ssh ${ssh_options[*]}" --predict=never "root@$serverAddress" -- \
                sh -c "cd $work/ours && exec $ours" ;;
      esac
    done
  done
  ip netns exec "$client" ssh "${ssh_options[@]}" -O exit "root@$serverAddress" 2>/dev/null || true
  kill "$(cat "$work/master.pid")" 2>/dev/null || true
  kill "$(cat "$work/sshd.pid")" 2>/dev/null || true
  rm -f "$work/sshd.pid"
done
echo
printf '%s\n' "${results[@]}"
