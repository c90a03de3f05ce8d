"""Runs the desktop program sproutdesk.exe under Wine with a stand-in browser
registered under App Paths: the browser's command line, the page served
while it runs, exit status 0 and the port closed once it has ended.

usage: launcher_smoke.py WINE SPROUTDESK_EXE STANDIN_EXE WORK_DIR
"""
import os
import re
import subprocess
import sys

from support import check, hold_preferred_port, port_open


def win(path):
    return "Z:" + path.replace("/", "\\")


def main():
    wine, exe, standin, work = sys.argv[1:5]
    data = os.path.join(work, "launcher-data")
    log = os.path.join(work, "standin.log")
    if os.path.exists(log):
        os.remove(log)
    key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe"
    subprocess.run([wine, "reg", "add", key, "/ve", "/d", win(standin), "/f"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env = dict(os.environ, SPROUTDESK_DATA_DIR=win(data), SPROUTDESK_STANDIN_LOG=win(log))
    held = hold_preferred_port()
    try:
        done = subprocess.run([wine, exe], env=env, capture_output=True, text=True, timeout=90)
    finally:
        subprocess.run([wine, "reg", "delete", key, "/f"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if held:
            held.close()
    check(done.returncode == 0, "exit status %s; stderr: %s" % (done.returncode, done.stderr))
    check(os.path.exists(log), "the stand-in browser was not started")
    with open(log, encoding="utf-8") as f:
        line, status = f.read().splitlines()[:2]
    print("browser command line:", line)
    m = re.search(r'"--app=http://127\.0\.0\.1:(\d+)/"', line)
    check(m, "no --app address")
    check('"--user-data-dir=%s"' % win(os.path.join(data, "browser")) in line, "profile folder")
    check('"--window-size=1440,900"' in line, "window size")
    check(status.startswith("HTTP/1.1 200"), "page while the browser ran: %r" % status)
    port = int(m.group(1))
    check(not port_open(port), "port %d still open after the window closed" % port)
    print("launcher under Wine: ok")


if __name__ == "__main__":
    main()
