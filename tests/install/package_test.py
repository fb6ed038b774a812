#!/usr/bin/python3
"""The Debian package: cpack builds it from the build folder; its fields and
file list are checked; apt-get installs it on this machine; then /usr/bin/
tethermon runs as an ordinary user (nobody) with a private HOME, under Xvfb,
on a private session bus of that user, inside a network namespace of the
test's own whose ping_group_range allows the user: the caption shows a
response time from the real installed tethermon-ping, SIGTERM ends it, and the
journal with its start and stop entries is in ~/.local/state/tethermon/.
The package is removed again whatever happens.

It needs root and changes the machine's package set, so it runs where it can
(CI is root on a throw-away machine) and is skipped, with the reason, elsewhere.

    package_test.py BUILD-DIR VERSION
"""
import grp
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

from installed import (APP_ID, FILES, caption, check_programs, find_window, journal_events, settings, start_xvfb,
                       wait_until)

SKIP = 77
USER = "nobody"
STOPS = {signal.SIGTERM, signal.SIGINT, signal.SIGHUP}


def skip(reason):
    print("SKIPPED: the package test " + reason)
    sys.exit(SKIP)


def installed(package):
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True)
    return status.returncode == 0 and "installed" in status.stdout.split()[-1:]


def ended(signum, frame):
    # ctest or a user stopping the test still gets the package removed.
    raise KeyboardInterrupt("signal %d" % signum)


def apt(*arguments):
    """apt-get, with the stop signals held back until it is done: a dpkg cut
    short leaves the machine's package database half configured."""
    held = signal.pthread_sigmask(signal.SIG_BLOCK, STOPS)
    try:
        return subprocess.run(["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=60"] + list(arguments),
                              env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
                              stdout=subprocess.DEVNULL).returncode
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)


def remove():
    if apt("purge", "tethermon") != 0:
        subprocess.run(["dpkg", "--configure", "-a"], stdout=subprocess.DEVNULL)
        subprocess.run(["dpkg", "--purge", "tethermon"], stdout=subprocess.DEVNULL)
    assert not installed("tethermon"), "the package could not be removed"


def build_package(build, version, work):
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True, check=True).stdout.strip()
    out = os.path.join(work, "package")
    made = subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out],
                          capture_output=True, text=True)
    assert made.returncode == 0, made.stdout + made.stderr
    deb = os.path.join(out, "tethermon_%s_%s.deb" % (version, arch))
    assert os.path.isfile(deb), os.listdir(out)

    fields = dict(re.findall(r"^(\S+): (.*)$", subprocess.run(["dpkg-deb", "-f", deb], capture_output=True,
                                                                 text=True, check=True).stdout, re.M))
    metainfo = ElementTree.parse(os.path.join(build, "data", APP_ID + ".metainfo.xml")).getroot()
    assert fields["Package"] == "tethermon" and fields["Version"] == version, fields
    assert fields["Section"] == "net" and fields["Maintainer"] and fields["Description"], fields
    assert fields["Homepage"] == metainfo.find("url[@type='homepage']").text, fields
    depends = [d.split()[0] for d in fields["Depends"].split(", ")]
    for needed in ("libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6dbus6",
                   "qt6-qpa-plugins"):
        assert needed in depends, fields["Depends"]

    listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True).stdout
    files = sorted(line.split()[-1][1:] for line in listing.splitlines() if not line.startswith("d"))
    assert files == ["/usr/" + f for f in FILES], files
    return deb


class Session:
    """Xvfb, and /usr/bin/tethermon as the user on a session bus of the user's own."""

    def __init__(self, home, env):
        self.home, self.env = home, env
        self.xvfb, self.display = start_xvfb()
        self.env["DISPLAY"] = self.display
        self.output = os.path.join(home, "output")
        command = ["runuser", "-u", USER, "--", "env", "-i"] + ["%s=%s" % kv for kv in self.env.items()] + \
                  ["dbus-run-session", "--", "/usr/bin/tethermon"]
        with open(self.output, "w") as log:
            self.session = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)

    def run(self, *command):
        return subprocess.run(command, env=dict(os.environ, DISPLAY=self.display), capture_output=True,
                              text=True).stdout

    def window(self):
        return find_window(self.run)

    def caption(self, window):
        return caption(self.run, window)

    def monitor(self):
        return self.run("pgrep", "-u", USER, "-x", "tethermon", "-s", str(self.session.pid)).split()

    def stop(self):
        monitor = self.monitor()
        assert len(monitor) == 1, monitor
        os.kill(int(monitor[0]), signal.SIGTERM)
        self.session.wait(timeout=20)

    def close(self):
        if self.session.poll() is None:
            os.killpg(self.session.pid, signal.SIGKILL)
            self.session.wait()
        self.xvfb.kill()
        self.xvfb.wait()

    def report(self):
        with open(self.output) as log:
            sys.stderr.write(log.read())


def set_ping_group_range(low, high):
    with open("/proc/sys/net/ipv4/ping_group_range", "w") as f:
        f.write("%d %d\n" % (low, high))


def run_installed(work, version):
    user = pwd.getpwnam(USER)
    gid = grp.getgrgid(user.pw_gid).gr_gid
    check_programs("/usr/bin", version)
    getcap = subprocess.run(["getcap", "/usr/bin/tethermon-ping"], capture_output=True, text=True).stdout
    assert "cap_net_raw" in getcap, "post-install gave no capability: " + getcap

    # Where the range leaves the user out, the capability gives the utility its raw socket.
    set_ping_group_range(1, 0)
    ping = subprocess.Popen(["runuser", "-u", USER, "--", "/usr/bin/tethermon-ping", "-t", "127.0.0.1"],
                            stdout=subprocess.PIPE, text=True, start_new_session=True)
    try:
        lines = [ping.stdout.readline() for _ in range(2)]
    finally:
        os.killpg(ping.pid, signal.SIGKILL)
        ping.wait()
    assert lines[1].startswith("Reply from 127.0.0.1: bytes=32 time"), lines

    set_ping_group_range(gid, gid)
    home = os.path.join(work, "home")
    os.makedirs(home)
    settings(home, "package-loopback")
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    for folder, folders, names in os.walk(home):
        for name in [folder] + [os.path.join(folder, n) for n in folders + names]:
            os.chown(name, user.pw_uid, user.pw_gid)
    mark = os.path.join(work, "mark")
    open(mark, "w").close()
    # find -newer compares file times: whatever the run writes must come at a later one.
    probe = os.path.join(work, "probe")
    wait_until("a file time after the mark's", lambda: open(probe, "w").close() or
               os.stat(probe).st_mtime_ns > os.stat(mark).st_mtime_ns, timeout=5)

    session = Session(home, {"HOME": home, "USER": USER, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
                             "XDG_RUNTIME_DIR": runtime})
    try:
        window = wait_until("the window", session.window, timeout=30)
        wait_until("a response time in the caption",
                   lambda: re.fullmatch(r"package-loopback - \d+ мс", session.caption(window)), timeout=30)
        session.stop()
    except BaseException:
        session.report()
        raise
    finally:
        session.close()

    journal = os.path.join(home, ".local/state/tethermon/Ping.log")
    events, text = journal_events(journal)
    assert events[0] == "начало" and events[-1] == "завершение", text
    assert " - package-loopback, " in text, text
    written = subprocess.run(["find", "/usr", "-newer", mark, "-user", USER], capture_output=True, text=True).stdout
    assert written == "" and not os.path.exists("/usr/bin/Ping.log"), "written under /usr: " + written
    verify = subprocess.run(["dpkg", "--verify", "tethermon"], capture_output=True, text=True)
    assert verify.returncode == 0 and verify.stdout == "", verify.stdout
    print("journal:", journal)
    print(text.replace("\r\n", "\n"))


def main():
    build, version = sys.argv[1], sys.argv[2]
    if os.geteuid() != 0:
        skip("needs root: it installs the package on this machine with apt-get")
    for tool in ("apt-get", "dpkg-deb", "cpack", "runuser", "getcap", "Xvfb", "dbus-run-session", "xdotool",
                 "xprop"):
        if shutil.which(tool) is None:
            skip("needs %s" % tool)
    # ping_group_range is set in a network namespace of the test's own, never the machine's.
    netns = str(os.stat("/proc/self/ns/net").st_ino)
    outer = os.environ.get("TETHERMON_OUTER_NETNS")
    if outer is None:
        os.environ["TETHERMON_OUTER_NETNS"] = netns
        netns_run = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "netns-run")
        os.execv(netns_run, [netns_run, sys.executable] + sys.argv)
    assert netns != outer, "not in a network namespace of its own"
    try:
        pwd.getpwnam(USER)
    except KeyError:
        skip("needs the user %s" % USER)
    if installed("tethermon"):
        skip("would replace the tethermon already installed on this machine; remove it to run the test")

    for signum in STOPS:
        signal.signal(signum, ended)
    work = tempfile.mkdtemp(prefix="tethermon-package-")
    os.chmod(work, 0o755)
    try:
        deb = build_package(build, version, work)
        try:
            # In this namespace apt reaches no network: what the package needs must be on the machine.
            assert apt("--no-install-recommends", "install", deb) == 0, "apt-get could not install the package"
            run_installed(work, version)
        finally:
            remove()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("package passed")


if __name__ == "__main__":
    main()
