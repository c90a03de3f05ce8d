"""What the tests under Wine share."""
import os
import socket


def check(ok, what):
    if not ok:
        raise SystemExit("FAILED: " + what)


def hold_preferred_port():
    """Binds 127.0.0.1:19701 when it is free, so that the program under test
    takes a free port of its own: other runs on this machine reach for 19701
    and could take it the moment ours closes, which would look like our port
    left open. Returns the socket (keep it) or None."""
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", 19701))
        s.listen(1)
        return s
    except OSError:
        s.close()
        return None


def port_open(port):
    """Whether a Wine process of this run still listens on the loopback port.
    Another run's program taking the port after ours closed it does not count."""
    inodes = set()
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            local, state, inode = fields[1], fields[3], fields[9]
            if state == "0A" and int(local.split(":")[1], 16) == port:
                inodes.add("socket:[%s]" % inode)
    if not inodes:
        return False
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fds = os.listdir("/proc/%s/fd" % pid)
            if not any(os.readlink("/proc/%s/fd/%s" % (pid, fd)) in inodes for fd in fds):
                continue
            with open("/proc/%s/comm" % pid) as f:
                name = f.read().strip()
        except OSError:
            continue
        if (name.startswith("wineserver") or name.endswith(".exe")) and ours(pid):
            return True
    return False


def ours(pid):
    """Whether a Wine process runs in this run's prefix: other runs on this
    machine use Wine too."""
    try:
        with open("/proc/%s/environ" % pid, "rb") as f:
            env = f.read().split(b"\0")
    except OSError:
        return False
    return ("WINEPREFIX=" + os.environ.get("WINEPREFIX", "")).encode() in env
