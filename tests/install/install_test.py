#!/usr/bin/python3
"""cmake --install into a temporary DESTDIR: exactly the expected files; the
desktop entry and the AppStream data clean under their validators; the icons
of their sizes; each manual page renders and documents exactly the options its
program's --help offers; each program answers --help and --version; and the
installed monitor, run from that tree, keeps Ping.ini and its journal in the
user's folders and writes nothing into the tree. Run on a session bus of its
own in a network namespace of its own (tests/netns-bus-run).

    install_test.py BUILD-DIR VERSION
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

from installed import (APP_ID, FILES, ICON_SIZES, PROGRAMS, check_programs, files_under, journal_events,
                       png_size, settings, wait_until)

OPTION = re.compile(r"(?<![\w-])(--?[a-zA-Z][\w-]*)")


def validators(prefix, version):
    desktop = os.path.join(prefix, "share/applications", APP_ID + ".desktop")
    checked = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
    assert (checked.returncode, checked.stdout, checked.stderr) == (0, "", ""), checked

    metainfo = os.path.join(prefix, "share/metainfo", APP_ID + ".metainfo.xml")
    checked = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo], capture_output=True, text=True)
    assert checked.returncode == 0 and not re.search(r"^[EWI]:", checked.stdout, re.M), checked
    component = ElementTree.parse(metainfo).getroot()
    assert component.findtext("id") == APP_ID
    assert component.find("launchable").text == APP_ID + ".desktop"
    assert component.find("screenshots/screenshot[@type='default']/image") is not None
    newest = component.find("releases/release")
    assert newest.get("version") == version, "the newest release notes are not for %s" % version
    assert newest.find("description") is not None


def manual_pages(prefix):
    for program in PROGRAMS:
        page = os.path.join(prefix, "share/man/man1", program + ".1")
        shown = subprocess.run(["man", "--warnings=all", "-l", page], capture_output=True, text=True,
                               env=dict(os.environ, MANWIDTH="80", LANG="C.UTF-8", MANPAGER="cat"))
        assert shown.returncode == 0 and shown.stderr == "", (program, shown.stderr)
        assert re.search(r"^NAME\n\s+%s - " % re.escape(program), shown.stdout, re.M), shown.stdout[:300]

        # The page's option list and the program's own usage name the same options.
        with open(page) as f:
            source = f.read().split("\n.SH OPTIONS\n")[1].split("\n.SH ")[0].splitlines()
        tags = set()
        for i, line in enumerate(source[1:], 1):
            if source[i - 1] in (".TP", ".TQ"):
                tags.update(OPTION.findall(line.replace("\\-", "-")))
        usage = subprocess.run([os.path.join(prefix, "bin", program), "--help"], capture_output=True, text=True)
        offered = set(OPTION.findall(usage.stdout))
        assert tags == offered, "%s: the page lists %s, --help %s" % (program, sorted(tags), sorted(offered))


def installed_run(prefix, home):
    """The monitor from the installed tree, with the real tethermon-ping beside it."""
    settings(home, "installed-loopback")
    before = files_under(prefix)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k != "TETHERMON_PING"}
    env.update(HOME=home, QT_QPA_PLATFORM="offscreen", LANG="C.UTF-8")
    output = os.path.join(home, "output")
    with open(output, "w") as log:
        program = subprocess.Popen([os.path.join(prefix, "bin/tethermon")], env=env, stdout=log,
                                   stderr=subprocess.STDOUT)
    try:
        query = [os.path.join(prefix, "bin/tethermon-query"), "127.0.0.1"]
        # Quality 1: a good reply came from the real utility and a tick classified it.
        wait_until("a good link reported on the bus",
                   lambda: subprocess.run(query, capture_output=True, text=True).stdout.startswith("1 "))
        program.send_signal(signal.SIGTERM)
        assert program.wait(timeout=20) == 0
    except BaseException:
        program.kill()
        program.wait()
        with open(output) as log:
            sys.stderr.write(log.read())
        raise
    journal = os.path.join(home, ".local/state/tethermon/Ping.log")
    events, text = journal_events(journal)
    assert events[0] == "начало" and events[-2:] == ["статистика", "завершение"], text
    assert " - installed-loopback, " in text, text
    assert files_under(prefix) == before, "the program wrote into its install folders"


def main():
    build, version = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="tethermon-install-")
    try:
        root = os.path.join(work, "root")
        subprocess.run(["cmake", "--install", build, "--prefix", "/usr/local"], check=True,
                       env=dict(os.environ, DESTDIR=root), stdout=subprocess.DEVNULL)
        prefix = os.path.join(root, "usr/local")
        assert files_under(root) == ["usr/local/" + f for f in FILES], files_under(root)

        validators(prefix, version)
        for size in ICON_SIZES:
            png = os.path.join(prefix, "share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, APP_ID))
            assert png_size(png) == (size, size), png
        manual_pages(prefix)
        check_programs(os.path.join(prefix, "bin"), version)
        home = os.path.join(work, "home")
        os.makedirs(home)
        installed_run(prefix, home)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("install passed")


if __name__ == "__main__":
    main()
