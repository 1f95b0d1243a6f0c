#!/usr/bin/env python3
"""What a connection costs the responder, in memory, and what a memory limit serves.

  bench/connection_memory.py PROGRAM [CLIENTS]

Starts PROGRAM as a FastCGI responder on a unix socket of its own, in a memory group of its own
where the machine lets one be made (v2 where the root hands out the memory controller, else v1),
and measures:
  1. CLIENTS (4,000 unless given) kept idle connections, each after one request, and 200 clients
     that send requests one after another and never read an answer: the responder's own memory
     per connection (its resident set) and, in a group, the kernel's share besides;
  2. in a group limited to 16 MiB, with 1 and with 4 responders sharing the socket: the most slow
     clients served (8,000 clients, each sending its request in five pieces while all the others
     are half way through theirs), then twice that number with 20 clients among them that never
     read: how many are served, whether every request that arrived was answered or its
     connection closed before any answer, and whether any process was killed.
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from fastcgi_client import Connection, request  # noqa: E402

PROGRAM = sys.argv[1] if len(sys.argv) > 1 else "build/release/cgiclock"
CLIENTS = int(sys.argv[2]) if len(sys.argv) > 2 else 4000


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

    def remove_made(self):
        """Whether the group could be made; removed."""
        made = self.path is not None
        self.remove()
        return made


def start(group, directory, processes=1, files=None):
    """PROCESSES responders sharing a listening socket, in the group; the first and the path."""
    path = os.path.join(directory, "responder.sock")
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(path)
    listener.listen(4096)
    files = files or CLIENTS + 100

    def enter():
        if group.path:
            with open(os.path.join(group.path, "cgroup.procs"), "w") as f:
                f.write("0")
        resource.setrlimit(resource.RLIMIT_NOFILE, (files, files))

    started = [subprocess.Popen([PROGRAM], stdin=listener.fileno(), stdout=subprocess.DEVNULL,
                                env={"LANG": "C"}, preexec_fn=enter)
               for _ in range(processes)]
    listener.close()
    return started, path


def settle():
    time.sleep(1)  # the responder takes what was sent; nothing here asserts on it


def resident(process):
    with open("/proc/%d/status" % process.pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def stop(processes, clients):
    """Their statuses, after a stop signal: 0 each when nothing was killed."""
    for client in clients:
        client.close()
    for process in processes:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    return [process.wait() for process in processes]


def per_connection(directory, name, connect_all):
    group = Group()
    try:
        processes, path = start(group, directory)
        settle()
        rss, usage = resident(processes[0]), group.usage() if group.path else None
        clients = connect_all(path)
        settle()
        own = (resident(processes[0]) - rss) / len(clients)
        line = "| %s | %.0f B" % (name, own)
        if group.path:
            total = (group.usage() - usage) / len(clients)
            line += " | %.0f B | %.0f B |" % (total - own, total)
        else:
            line += " | (no memory group) | |"
        print(line)
        stop(processes, clients)
    finally:
        group.remove()


def kept_idle(path):
    clients = []
    for _ in range(CLIENTS):
        client = Connection(path)
        client.socket.sendall(request(True))
        if client.answer() is None:
            raise SystemExit("a request was not answered")
        clients.append(client)
    return clients


def never_read(path):
    clients = [Connection(path) for _ in range(200)]
    for client in clients:
        client.send_without_reading(100)
    return clients


def slow_clients(directory, limit, processes, count, greedy=0):
    """COUNT slow clients and GREEDY that never read, under LIMIT: a line of the table, and how
    many slow clients were served."""
    group = Group(limit)
    try:
        started, path = start(group, directory, processes, count + greedy + 100)
        settle()
        whole = request(False)
        pieces = [whole[i * len(whole) // 5:(i + 1) * len(whole) // 5] for i in range(5)]
        pipelined = []  # clients that send requests and never read, and how many they sent
        for _ in range(greedy):
            client = Connection(path)
            pipelined.append((client, client.send_without_reading(100)))
        clients = [Connection(path) for _ in range(count)]
        for piece in pieces:  # every client half way through its request at once
            for client in clients:
                try:
                    client.socket.sendall(piece)
                except OSError:
                    pass
            settle()
        # Every request a never-reading client sent whole is answered, unless its connection
        # was closed before any answer. (Read now: an answer left unread for 30 seconds has its
        # connection closed, as any client's.)
        lost = 0
        for client, sent in pipelined:
            got = client.answers(sent)
            lost += 0 < got < sent
        served = sum(1 for client in clients if client.answer() is not None)
        peak_file = "memory.peak" if group.usage_file == "memory.current" else "memory.max_usage_in_bytes"
        try:
            with open(os.path.join(group.path, peak_file)) as f:
                peak = "%.1f MiB" % (int(f.read()) / 2**20)
        except OSError:
            peak = "?"
        statuses = stop(started, clients + [client for client, _ in pipelined])
        killed = sum(1 for status in statuses if status != 0)
        print("| %d MiB | %d | %d slow%s | %d | %s | %s | %s |"
              % (limit >> 20, processes, count, " + %d never reading" % greedy if greedy else "",
                 served, "%d cut" % lost if greedy else "-", peak,
                 "%d of %d" % (killed, processes)))
        return served
    finally:
        group.remove()


def main():
    own = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (own[1], own[1]))
    with tempfile.TemporaryDirectory() as directory:
        print("| connections | the responder's own | the kernel's | in all |")
        print("|---|---|---|---|")
        per_connection(directory, "%d kept idle connections, each after a request" % CLIENTS,
                       kept_idle)
        per_connection(directory, "200 clients sending requests and never reading", never_read)
        if not Group(16 << 20).remove_made():
            print("\n(no memory group could be made: the slow clients under a limit are not run)")
            return
        print("\n| limit | responders | clients | served | answers cut short | the group's peak |"
              " killed |")
        print("|---|---|---|---|---|---|---|")
        for processes in (1, 4):
            most_served = slow_clients(directory, 16 << 20, processes, 8000)
            slow_clients(directory, 16 << 20, processes, 2 * most_served, greedy=20)


if __name__ == "__main__":
    main()
