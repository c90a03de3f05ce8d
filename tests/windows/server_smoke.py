"""Runs sproutdesk-server.exe under Wine and drives it over loopback from
Linux: the first line, the page, login, a class, a child, an export read back
with openpyxl, a backup, a restore, and a clean stop on Ctrl+C (SIGINT, which
Wine hands to the console's handlers).

usage: server_smoke.py WINE SERVER_EXE WORK_DIR
"""
import io
import json
import os
import re
import signal
import subprocess
import sys
import time
import urllib.request

import openpyxl

from support import check, hold_preferred_port, port_open


def main():
    wine, exe, work = sys.argv[1:4]
    data = os.path.join(work, "data-folder")
    env = dict(os.environ, SPROUTDESK_DATA_DIR="Z:" + data.replace("/", "\\"))
    held = hold_preferred_port()
    proc = subprocess.Popen([wine, exe], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        first = proc.stdout.readline().strip()
        check(re.fullmatch(r"http://127\.0\.0\.1:\d+", first), "first line: %r" % first)
        base = first
        print("first line:", base, flush=True)

        status, page, _ = call(base, "GET", "/")
        check(status == 200 and b"<div id=\"app\"" in page, "the page: %s" % status)

        status, body, _ = call(base, "POST", "/api/auth/login", {"username": "admin", "password": "tulip947"})
        token = json.loads(body)["data"]["token"]
        auth = {"Authorization": "Bearer " + token}

        cls = api(base, "POST", "/api/classes", {"name": "太阳班", "type": "小班", "capacity": 30, "status": 1}, auth)
        child = api(base, "POST", "/api/children", {
            "name": "李小雨", "gender": "女", "birthday": "2021-03-15", "class_id": cls["id"],
            "entry_date": "2024-09-01", "guardian": "李明", "phone": "13912345678", "relation": "父亲",
            "allergy": "", "medical_history": ""}, auth)
        check(child["child_no"] == "SD000001", "child: %r" % child)

        status, xlsx, headers = call(base, "GET", "/api/exports/children", headers=auth)
        check(status == 200, "export: %s" % status)
        rows = list(openpyxl.load_workbook(io.BytesIO(xlsx), read_only=True).active.iter_rows(values_only=True))
        check(len(rows) == 2 and "李小雨" in rows[1] and "SD000001" in rows[1], "export rows: %r" % rows)

        copy = api(base, "POST", "/api/backups", {}, auth)
        check(copy["file_name"].startswith("sproutdesk_"), "backup: %r" % copy)
        listed = api(base, "GET", "/api/backups", None, auth)["list"]
        copy_id = next(item["id"] for item in listed if item["file_name"] == copy["file_name"])
        check(os.path.isfile(os.path.join(data, "backups", copy["file_name"])), "backup file on disk")

        # A class made after the copy is gone once the copy is restored.
        api(base, "POST", "/api/classes", {"name": "月亮班", "type": "大班", "capacity": 30, "status": 1}, auth)
        time.sleep(1.1)  # copies are named to the second: the safety copy needs a name of its own
        restored = api(base, "POST", "/api/backups/%d/restore" % copy_id, {}, auth)
        check(restored.get("safety_file_name", "").startswith("sproutdesk_"), "restore: %r" % restored)
        status, body, _ = call(base, "POST", "/api/auth/login", {"username": "admin", "password": "tulip947"})
        auth = {"Authorization": "Bearer " + json.loads(body)["data"]["token"]}
        names = [c["name"] for c in api(base, "GET", "/api/classes", None, auth)["list"]]
        check(names == ["太阳班"], "classes after the restore: %r" % names)

        proc.send_signal(signal.SIGINT)
        code = proc.wait(timeout=30)
        check(code == 0, "exit status after Ctrl+C: %s; stderr: %s" % (code, proc.stderr.read()))
        check(not port_open(int(base.rsplit(":", 1)[1])), "the port is still open after the stop")
        print("server smoke under Wine: ok")
    except BaseException:
        if proc.poll() is None:
            proc.kill()
        sys.stderr.write("server's stderr:\n" + proc.stderr.read())
        raise
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        if held:
            held.close()


def call(base, method, path, body=None, headers=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(base + path, data=data, method=method, headers=dict(headers or {}))
    if data is not None:
        req.add_header("Content-Type", "application/json")
    try:
        with urllib.request.urlopen(req, timeout=30) as r:
            return r.status, r.read(), r.headers
    except urllib.error.HTTPError as e:
        return e.code, e.read(), e.headers


def api(base, method, path, body, headers):
    status, text, _ = call(base, method, path, body, headers)
    reply = json.loads(text)
    check(status == 200 and reply.get("code") == 0, "%s %s: %s %s" % (method, path, status, text[:300]))
    return reply.get("data")


if __name__ == "__main__":
    main()
