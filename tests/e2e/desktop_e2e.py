#!/usr/bin/python3
"""End-to-end runs of the real tethermon under Xvfb with a tray host, a session
bus and an SMTP server on 127.0.0.1:25, all inside the network namespace this
script is started in (tests/netns-run). The ping utility is a stand-in that
replies or times out as the test switches the link.

    desktop_e2e.py BUILD-DIR SCENARIO [SHOTS-DIR]
        alerts     a loss and a restoration: two mails, the journal, captions, tray
        smtp-down  no mail server at the start: the caption says so, monitoring goes
                   on, and the first alert reaches the server once it is up
        slow-smtp  a server that answers after seconds: the window stays live
                   and the loss gives one alert
"""
import asyncio
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HEADER = ("From: User Name<tethermon@127.0.0.1>\r\n"
          "To: ops@127.0.0.1\r\n"
          "Subject: {subject}\r\n"
          "Mime-Version: 1.0\r\n"
          "Content-Type: text/plain; charset=us-ascii\r\n")


def wait_until(what, check, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class SmtpServer:
    """Accepts mail on 127.0.0.1:25 and keeps each message's data as received;
    with delay set, every reply comes that many seconds late."""

    def __init__(self, delay=0.0):
        self.delay = delay
        self.messages = []
        self.commands = []
        self.loop = asyncio.new_event_loop()
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", 25))
        listener.listen()
        self.server = self.loop.run_until_complete(asyncio.start_server(self.session, sock=listener))
        threading.Thread(target=self.loop.run_forever, daemon=True).start()

    async def reply(self, writer, line):
        await asyncio.sleep(self.delay)
        writer.write(line.encode() + b"\r\n")
        await writer.drain()

    async def session(self, reader, writer):
        await self.reply(writer, "220 localhost ready")
        while line := await reader.readline():
            command = line.decode(errors="replace").rstrip("\r\n")
            self.commands.append(command)
            verb = command.split(" ")[0].upper()
            if verb == "DATA":
                await self.reply(writer, "354 go ahead")
                data = b""
                while (chunk := await reader.readline()) not in (b".\r\n", b""):
                    data += chunk[1:] if chunk.startswith(b".") else chunk
                self.messages.append(data.decode())
                await self.reply(writer, "250 accepted")
            elif verb == "QUIT":
                await self.reply(writer, "221 bye")
                break
            else:
                await self.reply(writer, "250 ok")
        writer.close()

    def close(self):
        self.loop.call_soon_threadsafe(self.server.close)


class Desktop:
    """Xvfb, a tray host, and tethermon on a session bus of its own."""

    def __init__(self, build, shots):
        self.shots = shots
        self.grab = os.path.join(build, "screen_grab")
        self.dir = tempfile.mkdtemp(prefix="tethermon-e2e-")
        self.bin = os.path.join(self.dir, "bin")
        os.makedirs(self.bin)
        # Ping.ini and Ping.log live beside the executable.
        shutil.copy(os.path.join(build, "tethermon"), self.bin)
        with open(os.path.join(self.bin, "Ping.ini"), "w") as f:
            f.write("[Names]\n127.0.0.1=loopback\n")
        self.link = os.path.join(self.dir, "link")
        self.set_link("up")
        standin = os.path.join(self.dir, "ping")
        with open(standin, "w") as f:
            f.write("#!/bin/sh\nwhile :; do\n"
                    "  if [ \"$(cat '%s')\" = up ]; then echo 'Reply from 127.0.0.1: bytes=32 time=7ms TTL=64'\n"
                    "  else echo 'Request timed out.'; fi\n  sleep 0.25\ndone\n" % self.link)
        os.chmod(standin, 0o755)
        config = os.path.join(self.dir, "config")
        os.makedirs(config)
        with open(os.path.join(config, "tethermon.conf"), "w") as f:
            f.write("[TForm1]\nPingAddress_Text=127.0.0.1\nSMTPServer_Text=127.0.0.1\n"
                    "ToAddress_Text=ops@127.0.0.1\nFromAddress_Text=tethermon@127.0.0.1\n"
                    "Logging_Checked=True\nSendMail_Checked=True\n")
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime, TETHERMON_PING=standin,
                        LANG="C.UTF-8")
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)

        self.xvfb = self.trayer = self.program = None
        self.log = os.path.join(self.dir, "output")
        try:
            self.start()
        except BaseException:
            self.report()
            self.cleanup()
            raise

    def start(self):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "800x600x24",
                                      "-nolisten", "tcp"], pass_fds=[write],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.env["DISPLAY"] = ":" + f.readline().strip()
        with open(self.log, "w") as log:
            self.trayer = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                                            "pixel", "--width", "120", "--height", "36"], env=self.env,
                                           stdout=log, stderr=subprocess.STDOUT)
            wait_until("the tray host", lambda: "panel" in self.run("xwininfo", "-root", "-tree"))
            self.program = subprocess.Popen(["dbus-run-session", "--", os.path.join(self.bin, "tethermon")],
                                            env=self.env, stdout=log, stderr=subprocess.STDOUT)
        self.window = wait_until("the window", self.find_window)

    def run(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True).stdout

    def find_window(self):
        for window in self.run("xdotool", "search", "--class", "tethermon").split():
            if "Geometry: 414x393" in self.run("xdotool", "getwindowgeometry", window):
                return window
        return None

    def caption(self):
        text = self.run("xprop", "-id", self.window, "_NET_WM_NAME")
        match = re.search(r'= "(.*)"', text)
        return match.group(1) if match else ""

    def set_link(self, state):
        with open(self.link + ".new", "w") as f:
            f.write(state + "\n")
        os.rename(self.link + ".new", self.link)

    def tray_embedded(self):
        tree = self.run("xwininfo", "-root", "-tree").splitlines()
        panel = next((i for i, line in enumerate(tree) if '"panel"' in line), None)
        if panel is None:
            return False
        depth = len(tree[panel]) - len(tree[panel].lstrip())
        for line in tree[panel + 1:]:
            if len(line) - len(line.lstrip()) <= depth:
                break
            if '"tethermon"' in line:
                return line.split()[0]
        return False

    def grab_to(self, path, window=None, scale=1):
        subprocess.run([self.grab, path, window or self.window, str(scale)], env=self.env, check=True)

    def screenshot(self, name, window=None, scale=1):
        if self.shots:
            self.grab_to(os.path.join(self.shots, name + ".png"), window, scale)

    def show_page(self, x):
        self.run("xdotool", "mousemove", "--window", self.window, str(x), "12", "click", "1")

    def journal(self):
        with open(os.path.join(self.bin, "Ping.log"), "rb") as f:
            return f.read().decode("cp1251")

    def stop(self):
        # Told to end, the monitor shuts down in order; the bus session ends with it.
        monitor = self.run("pgrep", "-P", str(self.program.pid), "-x", "tethermon").split()
        assert monitor, "the monitor is not running"
        os.kill(int(monitor[0]), signal.SIGTERM)
        self.program.wait(timeout=20)
        self.trayer.kill()
        self.xvfb.kill()

    def report(self):
        """What the tray host, the bus and the program printed, for a failed run."""
        if os.path.exists(self.log):
            with open(self.log) as log:
                sys.stderr.write(log.read())

    def cleanup(self):
        for process in (self.program, self.trayer, self.xvfb):
            if process and process.poll() is None:
                process.kill()
                process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def alerts(desktop, server):
    wait_until("the tray icon", desktop.tray_embedded)
    wait_until("a response time in the caption", lambda: desktop.caption() == "loopback - 7 мс")
    desktop.screenshot("window-about")
    desktop.screenshot("tray-up", desktop.tray_embedded(), 4)
    desktop.show_page(95)
    desktop.screenshot("window-settings")
    desktop.show_page(25)
    time.sleep(1.5)
    desktop.screenshot("window-ping")

    desktop.set_link("down")
    wait_until("the link-lost caption", lambda: desktop.caption() == "loopback - канал недоступен")
    wait_until("the link-lost mail", lambda: len(server.messages) == 1)
    desktop.screenshot("tray-down", desktop.tray_embedded(), 4)
    time.sleep(1.5)
    desktop.screenshot("window-ping-lost")
    desktop.set_link("up")
    wait_until("the restored caption", lambda: desktop.caption() == "loopback - 7 мс")
    wait_until("the link-restored mail", lambda: len(server.messages) == 2)
    time.sleep(2)
    desktop.stop()

    assert server.messages == [HEADER.format(subject="Ping is broken !") + "\r\n\r\n",
                               HEADER.format(subject="Ping is O'kay") + "\r\n\r\n"], server.messages
    assert server.commands.count("MAIL FROM:<tethermon@127.0.0.1>") == 2, server.commands
    assert server.commands[0] == "HELO some_user", server.commands
    assert server.commands[-1] == "QUIT", server.commands
    events = re.findall(r"^\d\d\.\d\d\.\d{4}  \d\d:\d\d:\d\d - loopback, (\S+)", desktop.journal(), re.M)
    assert events[:4] == ["начало", "статистика", "связь", "связь"], events
    assert events[-1] == "завершение", events
    journal = desktop.journal()
    assert journal.index("связь прервалась") < journal.index("связь восстановлена"), journal


def smtp_down(desktop, server):
    assert server is None
    wait_until("the failed pre-connect in the caption",
               lambda: desktop.caption() == "Tethermon (Not connected to SMTP-server)", timeout=5)
    wait_until("monitoring", lambda: desktop.caption() == "loopback - 7 мс")
    # The server comes up after the start: the first alert connects and is sent.
    server = SmtpServer()
    try:
        desktop.set_link("down")
        wait_until("the link-lost caption", lambda: desktop.caption() == "loopback - канал недоступен")
        wait_until("the link-lost mail", lambda: len(server.messages) == 1)
        desktop.stop()
    finally:
        server.close()
    assert "связь прервалась" in desktop.journal()
    assert server.messages == [HEADER.format(subject="Ping is broken !") + "\r\n\r\n"], server.messages


def slow_smtp(desktop, server):
    wait_until("monitoring", lambda: desktop.caption() == "loopback - 7 мс", timeout=30)
    desktop.set_link("down")
    # Each reply of the alert's dialogue comes late; meanwhile the window must
    # still follow the user's clicks.
    wait_until("the alert to begin", lambda: "RSET" in server.commands, timeout=30)
    about, settings = (os.path.join(desktop.dir, name + ".png") for name in ("about", "settings"))
    desktop.grab_to(about)
    desktop.show_page(95)
    time.sleep(0.5)
    desktop.grab_to(settings)
    assert not server.messages, "the alert ended before the window was tried"
    with open(about, "rb") as a, open(settings, "rb") as b:
        assert a.read() != b.read(), "the window did not follow a click while the alert was sent"
    wait_until("the alert", lambda: len(server.messages) == 1, timeout=60)
    time.sleep(3)
    desktop.stop()
    assert len(server.messages) == 1, server.messages
    assert server.commands.count("DATA") == 1, server.commands


def main():
    build, scenario = sys.argv[1], sys.argv[2]
    shots = sys.argv[3] if len(sys.argv) > 3 else None
    if shots:
        os.makedirs(shots, exist_ok=True)
    # Each scenario with the mail server that is up when the program starts.
    run, make_server = {"alerts": (alerts, SmtpServer), "smtp-down": (smtp_down, lambda: None),
                        "slow-smtp": (slow_smtp, lambda: SmtpServer(delay=1.0))}[scenario]
    server = make_server()
    desktop = Desktop(build, shots)
    try:
        run(desktop, server)
    except BaseException:
        desktop.report()
        raise
    finally:
        desktop.cleanup()
        if server:
            server.close()
    print(scenario, "passed")


if __name__ == "__main__":
    main()
