"""A web server's side of FastCGI for the scripts that load a responder (the package's tests, the
benchmarks): its requests, and the answers read back from a connection whose bytes arrive in
pieces of any size, several answers to one read when the client sent ahead."""
import socket


def record(kind, request_id, content=b""):
    return bytes([1, kind, request_id >> 8, request_id & 255, len(content) >> 8,
                  len(content) & 255, 0, 0]) + content


def pair(name, value):
    return bytes([len(name), len(value)]) + name + value


def request(keep):
    """A whole GET, as request 1, the connection kept after it when KEEP."""
    return (record(1, 1, bytes([0, 1, 1 if keep else 0, 0, 0, 0, 0, 0])) +
            record(4, 1, pair(b"REQUEST_METHOD", b"GET")) + record(4, 1) + record(5, 1))


class Connection:
    """A connection to a responder, and what came on it not yet taken as an answer."""

    def __init__(self, address, family=socket.AF_UNIX, timeout=120):
        self.socket = socket.socket(family)
        self.socket.connect(address)
        self.socket.settimeout(timeout)
        self.data = b""
        self.cut = False  # the connection ended in the middle of an answer

    def answer(self):
        """The next answer's FCGI_STDOUT stream and its application status; None when the
        connection ended (or was reset) before it came whole."""
        out, at = b"", 0
        while True:
            while len(self.data) >= at + 8:
                end = at + 8 + (self.data[at + 4] << 8 | self.data[at + 5]) + self.data[at + 6]
                if end > len(self.data):
                    break
                kind, content = self.data[at + 1], self.data[at + 8:end - self.data[at + 6]]
                at = end
                if kind == 6:
                    out += content
                elif kind == 3:
                    self.data = self.data[at:]
                    return out, int.from_bytes(content[:4], "big")
            try:
                chunk = self.socket.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                self.cut = len(self.data) > 0
                return None
            self.data += chunk

    def answers(self, count):
        """How many of COUNT answers came whole before the connection ended."""
        got = 0
        while got < count and self.answer() is not None:
            got += 1
        return got

    def send_without_reading(self, most):
        """Requests sent one after another, none of their answers read, until the socket takes
        no more or MOST were sent: how many went whole (part of one more may have gone, never
        finished)."""
        self.socket.setblocking(False)
        whole, sent = request(True), 0
        try:
            while sent < most and self.socket.send(whole) == len(whole):
                sent += 1
        except BlockingIOError:
            pass
        self.socket.setblocking(True)
        self.socket.settimeout(120)
        return sent

    def close(self):
        self.socket.close()
