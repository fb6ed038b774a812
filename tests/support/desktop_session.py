"""Scaffolding for the Python tests that run the real program on a display:
waiting on a condition, Xvfb, the program's window and caption, and the
settings files a run starts with."""
import os
import re
import subprocess
import tempfile
import time



def wait_until(what, check, timeout=20.0):
    """Polls check until it gives a true value, which it returns; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def start_xvfb(attempts=5):
    """Xvfb on a display it picks itself; returns the process and the display
    (":N") once the server is ready, which it says by writing the number. It
    never resets: a program started again after the last client left must not
    meet a server in the middle of its reset. Servers in network namespaces of
    their own may pick the same number, each namespace having abstract sockets
    of its own, and then meet at the file of their compiled keymap, which one
    finds gone ("Failed to activate virtual core keyboard: 2"), mostly on a busy
    machine: such a server is started again."""
    for _ in range(attempts):
        read, write = os.pipe()
        errors = tempfile.TemporaryFile()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                                 "-noreset"],
                                pass_fds=[write], stdout=subprocess.DEVNULL, stderr=errors)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if number:
            errors.close()
            return xvfb, ":" + number
        xvfb.wait()
        errors.seek(0)
        said = " ".join(errors.read().decode(errors="replace").split())
        errors.close()
    raise AssertionError("Xvfb did not start: " + said)


def find_window(run):
    """The program's main window (414 pixels wide), or None;
    run(*command) runs a command on the display and gives its output."""
    for window in run("xdotool", "search", "--class", "tethermon").split():
        if "Geometry: 414x" in run("xdotool", "getwindowgeometry", window):
            return window
    return None


def caption(run, window):
    match = re.search(r'= "(.*)"', run("xprop", "-id", window, "_NET_WM_NAME"))
    return match.group(1) if match else ""


def write_settings(config, lines, profile=None, address="127.0.0.1"):
    """tethermon.conf (a profile's tethermon-NAME.conf) in the folder XDG_CONFIG_HOME names,
    watching the address (loopback unless told) with the mail server on loopback, with these
    lines besides."""
    os.makedirs(config, exist_ok=True)
    path = os.path.join(config, "tethermon-%s.conf" % profile if profile else "tethermon.conf")
    with open(path, "w") as f:
        f.write("[TForm1]\nPingAddress_Text=%s\nSMTPServer_Text=127.0.0.1\n" % address + lines)
    return path


def write_names(folder, names):
    """Ping.ini in the folder, naming addresses: {"127.0.0.1": "loopback"}."""
    with open(os.path.join(folder, "Ping.ini"), "w") as f:
        f.write("[Names]\n" + "".join("%s=%s\n" % item for item in names.items()))
