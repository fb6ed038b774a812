#!/bin/sh
# tethermon-ping -t 127.0.0.1 beside iputils ping 127.0.0.1 for SECONDS (default 60):
# CPU time and peak resident memory of each. Run as root inside a namespace of its own:
#   tests/netns-run bench/ping-utility.sh build 60
set -eu
build=${1:-build}
seconds=${2:-60}
"$build/tethermon-ping" -t 127.0.0.1 >/dev/null & ours=$!
ping 127.0.0.1 >/dev/null & theirs=$!
sleep "$seconds"
report() {
    ticks=$(awk '{print $14 + $15}' "/proc/$2/stat")
    awk -v name="$1" -v ticks="$ticks" -v hz="$(getconf CLK_TCK)" '/VmHWM/ {
        printf "%-16s CPU %.2f s   peak RSS %.1f MiB\n", name, ticks / hz, $2 / 1024 }' "/proc/$2/status"
}
report tethermon-ping $ours
report "iputils ping" $theirs
kill $ours $theirs
