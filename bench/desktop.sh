#!/bin/sh
# The desktop program beside a minimal Qt tray program: launch-to-window time
# (5 runs each, mail server up), then CPU and peak memory over SECONDS (default
# 60) against the real tethermon-ping on 127.0.0.1. Needs a namespace and a bus of its own:
#   tests/netns-bus-run bench/desktop.sh build 60
# METRICS=HOST:PORT sets [Metrics] Listen for tethermon; SCRAPE=SECONDS then asks
# for its page that often while the figures are taken.
set -eu
seconds=${2:-60}
. "$(dirname "$0")/monitor-home.sh"

write_settings
[ -z "${METRICS:-}" ] || printf '[Metrics]\nListen=%s\n' "$METRICS" >> "$work/config/tethermon.conf"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
cp "$build/tethermon" "$build/tethermon-ping" "$work/"

# Xvfb writes its display's number once it takes connections.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
started="$started $!"
read -r display < "$work/display"
export DISPLAY=":$display"
trayer --edge bottom --align right --widthtype pixel --width 120 --height 36 >/dev/null 2>&1 &
started="$started $!"
/usr/bin/python3 -m aiosmtpd -n -l 127.0.0.1:25 -c aiosmtpd.handlers.Sink >/dev/null 2>&1 &
started="$started $!"
until xwininfo -root -tree | grep -q '"panel"' && ss -Hltn 'sport = :25' | grep -q .; do sleep 0.1; done

for program in "$work/tethermon" "$build/minimal_tray"; do
    printf '%-14s launch to window, ms:' "$(basename "$program")"
    for run in 1 2 3 4 5; do printf ' %s' "$("$build/launch_time" "$program")"; done
    echo
done

"$work/tethermon" >/dev/null 2>&1 & ours=$!
if [ -n "${METRICS:-}" ] && [ -n "${SCRAPE:-}" ]; then
    /usr/bin/python3 -c 'import sys, time, urllib.request
while True:
    time.sleep(float(sys.argv[2]))
    try: urllib.request.urlopen("http://%s/metrics" % sys.argv[1]).read()
    except OSError: pass' "$METRICS" "$SCRAPE" &
    started="$started $!"
fi
"$build/minimal_tray" >/dev/null 2>&1 & theirs=$!
sleep "$seconds"
for pair in "tethermon $ours" "minimal_tray $theirs"; do
    set -- $pair
    ticks=$(awk '{print $14 + $15}' "/proc/$2/stat")
    # Private memory leaves out the pages of shared libraries that other programs share.
    private=$(awk '/^Private_/ { kib += $2 } END { print kib }' "/proc/$2/smaps_rollup")
    awk -v name="$1" -v ticks="$ticks" -v hz="$(getconf CLK_TCK)" -v s="$seconds" -v private="$private" '/VmHWM/ {
        printf "%-14s CPU %.2f s over %d s   peak RSS %.1f MiB   private %.1f MiB\n", name, ticks / hz, s, $2 / 1024,
               private / 1024 }' "/proc/$2/status"
done
kill -TERM $ours $theirs
