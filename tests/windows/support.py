"""What the tests under Wine share."""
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
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0
