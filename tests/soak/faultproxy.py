#!/usr/bin/python3
"""A misbehaving HTTP/1.1 proxy on loopback, for the fault soak.

It sits between the game and corre-scores and, for a share of the requests (--fault-rate, 0.3 by
default), does one of five things instead of passing the request through:

  refuse     drops the connection with a reset before reading the request (on a kept-alive
             connection: once the next request has come, unread); nothing is forwarded;
  reset      forwards the request, then drops the game's connection with a reset instead of
             relaying the answer (the run is stored, the game sees a failure);
  5xx        answers 500, 502 or 503; half of these are forwarded first (stored, answer replaced),
             half never reach the service;
  stall      holds the request for 0.5 to --stall-max seconds before forwarding it and relaying
             the answer (a stall longer than the game's low-speed limit is abandoned by the game,
             while the service may still store the run);
  blackhole  reads the request and never answers nor forwards it; the connection stays open until
             the game gives up.

Every request gets a fresh connection to the service. Only 127.0.0.1 is used. Counts of what it
did go to --counts (JSON) when it stops, on SIGTERM or SIGINT. It stops by itself after
--max-seconds.
"""
import argparse
import asyncio
import json
import random
import signal
import socket
import struct
import sys

FAULTS = ("refuse", "reset", "5xx", "stall", "blackhole")


class Proxy:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.counts = {"requests": 0, "passed": 0, "forwarded": 0}
        for f in FAULTS:
            self.counts[f] = 0
        self.counts["5xx_forwarded"] = 0
        self.counts["stall_abandoned_by_client"] = 0
        self.open_writers = set()

    def draw(self):
        if self.rng.random() >= self.args.fault_rate:
            return None
        return self.rng.choice(FAULTS)

    @staticmethod
    async def read_message(reader, is_response):
        """Reads one HTTP/1.1 message; returns (head bytes, body bytes) or None at end of stream."""
        head = b""
        try:
            head = await reader.readuntil(b"\r\n\r\n")
        except asyncio.IncompleteReadError as e:
            if not e.partial:
                return None
            raise
        if len(head) > 65536:
            raise ValueError("header too large")
        lines = head.decode("latin-1").split("\r\n")
        fields = {}
        for line in lines[1:]:
            if ":" in line:
                k, v = line.split(":", 1)
                fields[k.strip().lower()] = v.strip()
        body = b""
        if fields.get("transfer-encoding", "").lower() == "chunked":
            while True:
                size_line = await reader.readuntil(b"\r\n")
                size = int(size_line.split(b";")[0].strip(), 16)
                chunk = await reader.readexactly(size + 2)
                body += size_line + chunk
                if size == 0:
                    break
        elif "content-length" in fields:
            body = await reader.readexactly(int(fields["content-length"]))
        return head, body

    @staticmethod
    def hard_reset(writer):
        sock = writer.get_extra_info("socket")
        if sock is not None:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        writer.transport.abort()

    async def forward(self, head, body):
        up_reader, up_writer = await asyncio.open_connection("127.0.0.1", self.args.upstream_port)
        try:
            up_writer.write(head + body)
            await up_writer.drain()
            answer = await self.read_message(up_reader, True)
            self.counts["forwarded"] += 1
            return answer
        finally:
            up_writer.close()

    async def serve(self, reader, writer):
        self.open_writers.add(writer)
        try:
            first = True
            while True:
                fate = self.draw()
                if fate == "refuse":
                    # An idle kept-alive connection is not a request: wait until one starts coming.
                    if not first and not await reader.read(1):
                        return
                    self.counts["requests"] += 1
                    self.counts["refuse"] += 1
                    self.hard_reset(writer)
                    return
                first = False
                message = await self.read_message(reader, False)
                if message is None:
                    return
                self.counts["requests"] += 1
                head, body = message
                if fate is None:
                    self.counts["passed"] += 1
                    answer = await self.forward(head, body)
                    writer.write(answer[0] + answer[1])
                    await writer.drain()
                    continue
                self.counts[fate] += 1
                if fate == "reset":
                    await self.forward(head, body)
                    self.hard_reset(writer)
                    return
                if fate == "5xx":
                    if self.rng.random() < 0.5:
                        self.counts["5xx_forwarded"] += 1
                        await self.forward(head, body)
                    status = self.rng.choice((500, 502, 503))
                    text = b'{"error":"fault proxy"}'
                    writer.write(b"HTTP/1.1 %d Fault\r\nContent-Type: application/json\r\n"
                                 b"Content-Length: %d\r\n\r\n%s" % (status, len(text), text))
                    await writer.drain()
                    continue
                if fate == "stall":
                    await asyncio.sleep(self.rng.uniform(0.5, self.args.stall_max))
                    answer = await self.forward(head, body)
                    if writer.is_closing() or reader.at_eof():
                        self.counts["stall_abandoned_by_client"] += 1
                        return
                    writer.write(answer[0] + answer[1])
                    await writer.drain()
                    continue
                if fate == "blackhole":
                    # Hold the connection until the client closes it (or the proxy stops).
                    while await reader.read(4096):
                        pass
                    return
        except (ConnectionError, asyncio.IncompleteReadError, ValueError, OSError):
            pass
        finally:
            self.open_writers.discard(writer)
            if not writer.is_closing():
                writer.close()

    async def main(self):
        server = await asyncio.start_server(self.serve, "127.0.0.1", self.args.port)
        stop = asyncio.Event()
        loop = asyncio.get_running_loop()
        for s in (signal.SIGTERM, signal.SIGINT):
            loop.add_signal_handler(s, stop.set)
        print("listening", server.sockets[0].getsockname()[1], flush=True)
        try:
            await asyncio.wait_for(stop.wait(), self.args.max_seconds)
        except asyncio.TimeoutError:
            print("faultproxy: --max-seconds reached, stopping", file=sys.stderr)
        server.close()
        for w in list(self.open_writers):
            w.transport.abort()
        if self.args.counts:
            with open(self.args.counts, "w") as f:
                json.dump(self.counts, f, indent=1, sort_keys=True)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--port", type=int, required=True, help="loopback port to listen on (0: any)")
    p.add_argument("--upstream-port", type=int, required=True, help="corre-scores' loopback port")
    p.add_argument("--fault-rate", type=float, default=0.3)
    p.add_argument("--stall-max", type=float, default=4.0, help="longest stall, seconds")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--max-seconds", type=float, default=3600.0)
    p.add_argument("--counts", help="file for the counts of what was done")
    args = p.parse_args()
    asyncio.run(Proxy(args).main())


if __name__ == "__main__":
    main()
