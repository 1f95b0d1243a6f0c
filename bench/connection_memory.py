#!/usr/bin/env python3
"""What a connection costs the responder, in memory.

  bench/connection_memory.py PROGRAM [CLIENTS]

Starts PROGRAM as a FastCGI responder on a unix socket of its own, in a memory group of its own
where the machine lets one be made (v2 where the root hands out the memory controller, else v1),
and measures:
  1. CLIENTS (4,000 unless given) kept idle connections, each after one request: the responder's
     own memory per connection (its resident set) and, in a group, the kernel's share besides;
  2. in a group limited to 16 MiB, CLIENTS slow clients, each sending its request in five pieces
     while all the others are half way through theirs: how many are served, and whether the
     process lives.
Prints Markdown. Needs root for the group; without one, prints the resident set alone.
"""
import os
import resource
import signal
import socket
import subprocess
import sys
import tempfile
import time

PROGRAM = sys.argv[1] if len(sys.argv) > 1 else "build/release/cgiclock"
CLIENTS = int(sys.argv[2]) if len(sys.argv) > 2 else 4000


def record(kind, request_id, content=b""):
    return bytes([1, kind, request_id >> 8, request_id & 255, len(content) >> 8,
                  len(content) & 255, 0, 0]) + content


def pair(name, value):
    return bytes([len(name), len(value)]) + name + value


def request(keep):
    return (record(1, 1, bytes([0, 1, 1 if keep else 0, 0, 0, 0, 0, 0])) +
            record(4, 1, pair(b"REQUEST_METHOD", b"GET")) + record(4, 1) + record(5, 1))


def read_answer(client):
    """The bytes up to the end of the request; empty when the connection ended before."""
    data = b""
    while True:
        try:
            chunk = client.recv(65536)
        except OSError:  # reset: the process was killed
            return b""
        if not chunk:
            return b""
        data += chunk
        at = 0
        while at + 8 <= len(data):
            length = data[at + 4] << 8 | data[at + 5]
            end = at + 8 + length + data[at + 6]
            if end > len(data):
                break
            if data[at + 1] == 3:
                return data[:end]
            at = end


class Group:
    """A memory group of the benchmark's own, removed when done; path None where none can be made."""

    def __init__(self, limit=None):
        self.path = None
        name = "cgiclock-memory-bench.%d" % os.getpid()
        try:
            with open("/sys/fs/cgroup/cgroup.subtree_control") as f:
                unified = "memory" in f.read().split()
        except OSError:
            unified = False
        if unified:
            path, self.limit_file, self.usage_file = "/sys/fs/cgroup/" + name, "memory.max", "memory.current"
        elif os.path.exists("/sys/fs/cgroup/memory/memory.limit_in_bytes"):
            path = "/sys/fs/cgroup/memory/" + name
            self.limit_file, self.usage_file = "memory.limit_in_bytes", "memory.usage_in_bytes"
        else:
            return
        try:
            os.mkdir(path)
        except OSError:
            return
        self.path = path
        if limit is not None:
            with open(os.path.join(path, self.limit_file), "w") as f:
                f.write(str(limit))

    def usage(self):
        with open(os.path.join(self.path, self.usage_file)) as f:
            return int(f.read())

    def remove(self):
        if self.path:
            os.rmdir(self.path)


def start(group, directory):
    path = os.path.join(directory, "responder.sock")
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(path)
    listener.listen(4096)

    def enter():
        if group.path:
            with open(os.path.join(group.path, "cgroup.procs"), "w") as f:
                f.write("0")
        resource.setrlimit(resource.RLIMIT_NOFILE, (CLIENTS + 100, CLIENTS + 100))

    process = subprocess.Popen([PROGRAM], stdin=listener.fileno(), stdout=subprocess.DEVNULL,
                               env={"LANG": "C"}, preexec_fn=enter)
    listener.close()
    return process, path


def settle():
    time.sleep(1)  # the responder takes what was sent; nothing here asserts on it


def resident(process):
    with open("/proc/%d/status" % process.pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def connect(path):
    client = socket.socket(socket.AF_UNIX)
    client.connect(path)
    return client


def stop(process, clients):
    for client in clients:
        client.close()
    process.send_signal(signal.SIGTERM)
    return process.wait()


def idle_connections(directory):
    group = Group()
    try:
        process, path = start(group, directory)
        settle()
        rss, usage = resident(process), group.usage() if group.path else None
        clients = []
        for _ in range(CLIENTS):
            client = connect(path)
            client.sendall(request(True))
            if not read_answer(client):
                raise SystemExit("a request was not answered")
            clients.append(client)
        settle()
        own = (resident(process) - rss) / CLIENTS
        line = "| %d kept idle connections, each after a request | %.0f B" % (CLIENTS, own)
        if group.path:
            total = (group.usage() - usage) / CLIENTS
            line += " | %.0f B | %.0f B |" % (total - own, total)
        else:
            line += " | (no memory group) | |"
        print(line)
        stop(process, clients)
    finally:
        group.remove()


def slow_clients(directory, limit):
    group = Group(limit)
    if not group.path:
        print("\n(no memory group could be made: the slow clients under a limit are not run)")
        return
    try:
        process, path = start(group, directory)
        settle()
        whole = request(False)
        pieces = [whole[i * len(whole) // 5:(i + 1) * len(whole) // 5] for i in range(5)]
        clients = [connect(path) for _ in range(CLIENTS)]
        for piece in pieces:  # every client half way through its request at once
            for client in clients:
                try:
                    client.sendall(piece)
                except OSError:
                    pass
            settle()
        served = sum(1 for client in clients if read_answer(client))
        peak_file = "memory.peak" if group.usage_file == "memory.current" else "memory.max_usage_in_bytes"
        try:
            with open(os.path.join(group.path, peak_file)) as f:
                peak = "%.1f MiB" % (int(f.read()) / 2**20)
        except OSError:
            peak = "?"
        alive = process.poll() is None
        status = stop(process, clients)
        print("\n%d slow clients (five pieces each) under a %d MiB limit: %d served, the group's"
              " peak %s, the process %s (status %d)."
              % (CLIENTS, limit >> 20, served, peak, "alive" if alive else "killed", status))
    finally:
        group.remove()


def main():
    own = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(own[0], CLIENTS + 100), max(own[1], CLIENTS + 100)))
    with tempfile.TemporaryDirectory() as directory:
        print("| connections | the responder's own | the kernel's | in all |")
        print("|---|---|---|---|")
        idle_connections(directory)
        slow_clients(directory, 16 << 20)


if __name__ == "__main__":
    main()
