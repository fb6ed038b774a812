#!/bin/sh
# What the metrics page costs the program: its server thread ("http") and the
# whole process, in CPU per scrape over SCRAPES scrapes (default 5000) on one
# kept-open connection and on a new connection each, and the server thread's
# CPU while nobody asks. The program runs offscreen with [Metrics] set, against
# the real tethermon-ping on 127.0.0.1. Needs a namespace of its own:
#   tests/netns-run bench/metrics.sh build
set -eu
scrapes=${2:-5000}
. "$(dirname "$0")/monitor-home.sh"

write_settings 'SendMail_Checked=False
[Metrics]
Listen=127.0.0.1:9469
'
cp "$build/tethermon" "$build/tethermon-ping" "$work/"
XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    "$work/tethermon" >/dev/null 2>&1 &
pid=$!
started=$pid

/usr/bin/python3 - "$pid" "$scrapes" <<'PYTHON'
import glob, http.client, os, sys, time

pid, scrapes = int(sys.argv[1]), int(sys.argv[2])
hz = os.sysconf("SC_CLK_TCK")

def ticks(stat):
    with open(stat) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])   # utime + stime

def server_thread():
    for task in glob.glob(f"/proc/{pid}/task/*"):
        with open(task + "/comm") as f:
            if f.read().strip() == "http":
                return task + "/stat"

def scrape(connection):
    connection.request("GET", "/metrics")
    response = connection.getresponse()
    assert response.status == 200
    return response.read()

for _ in range(100):
    try:
        page = scrape(http.client.HTTPConnection("127.0.0.1", 9469))
        break
    except OSError:
        time.sleep(0.1)
thread = server_thread()
print(f"page: {len(page)} bytes")

idle_thread, start = ticks(thread), time.monotonic()
time.sleep(60)
print(f"server thread idle: {(ticks(thread) - idle_thread) / hz:.2f} s CPU over {time.monotonic() - start:.0f} s")

for name, fresh in (("kept-open connection", False), ("new connection each", True)):
    process, server, start = ticks(f"/proc/{pid}/stat"), ticks(thread), time.monotonic()
    connection = http.client.HTTPConnection("127.0.0.1", 9469)
    for _ in range(scrapes):
        if fresh:
            connection = http.client.HTTPConnection("127.0.0.1", 9469)
        scrape(connection)
        if fresh:
            connection.close()
    elapsed = time.monotonic() - start
    process, server = ticks(f"/proc/{pid}/stat") - process, ticks(thread) - server
    print(f"{name}: {scrapes} scrapes in {elapsed:.1f} s; per scrape: server thread "
          f"{server / hz / scrapes * 1e6:.0f} us CPU, whole process {process / hz / scrapes * 1e6:.0f} us CPU "
          f"(its ticks and ping worker included)")
PYTHON
