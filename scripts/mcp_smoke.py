#!/usr/bin/env python3
"""Speaks MCP to a built bv-mcp-server as a client would and says PASS or FAIL.

    scripts/mcp_smoke.py [PROGRAM] [--connect] [--timeout SECONDS]

PROGRAM is the built program, build/bv-mcp-server of this tree when not given. The program is
started with --standalone, so it answers the protocol itself whether or not Brevant runs;
with --connect it is started without it and relays to Brevant when Brevant answers on its
socket. The session: initialize, notifications/initialized, tools/list and a tools/call of
read_guide, each reply checked for its shape and its id; then the end of input, after which
the program must exit with status 0. The last line is "PASS: ..." (exit status 0) or
"FAIL: ..." (exit status 1). The whole session has one deadline (--timeout, 30 s by default):
a program that answers nothing, or never exits, fails instead of hanging the caller.

Only the Python standard library is used.
"""

import argparse
import json
import os
import queue
import subprocess
import sys
import threading
import time

PROTOCOL = "2025-06-18"
STANDALONE_REASON = "running standalone: no Brevant is attached, so no design tools are offered."


class Failure(Exception):
    pass


class Session:
    """One running program: lines written to its input, lines read from its output by a
    thread, each read bounded by the session's deadline."""

    def __init__(self, command, deadline):
        self.deadline = deadline
        try:
            self.process = subprocess.Popen(
                command,
                stdin=subprocess.PIPE,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
            )
        except OSError as error:
            raise Failure("cannot start %s: %s" % (command[0], error))
        self.lines = queue.Queue()
        self.errors = []
        threading.Thread(target=self._read, args=(self.process.stdout, self.lines), daemon=True).start()
        self.collector = threading.Thread(target=self._collect, args=(self.process.stderr,), daemon=True)
        self.collector.start()

    @staticmethod
    def _read(stream, lines):
        for line in stream:
            lines.put(line)
        lines.put(None)

    def _collect(self, stream):
        for line in stream:
            self.errors.append(line.decode("utf-8", "replace").rstrip("\n"))

    def left(self):
        return max(0.0, self.deadline - time.monotonic())

    def send(self, message):
        line = json.dumps(message, separators=(",", ":")) + "\n"
        try:
            self.process.stdin.write(line.encode("utf-8"))
            self.process.stdin.flush()
        except (BrokenPipeError, OSError) as error:
            raise Failure("the program stopped reading its input (%s)" % error)

    def receive(self, what):
        """The next message that is not a notification from the server."""
        while True:
            try:
                raw = self.lines.get(timeout=self.left())
            except queue.Empty:
                raise Failure("no reply to %s before the deadline" % what)
            if raw is None:
                raise Failure("the program closed its output before replying to %s" % what)
            text = raw.decode("utf-8", "replace").rstrip("\n")
            try:
                message = json.loads(text)
            except ValueError:
                raise Failure("the reply to %s is not JSON: %.200s" % (what, text))
            if isinstance(message, dict) and "method" in message and "id" not in message:
                continue
            return message

    def close(self):
        """Ends the input and returns the exit status, or None when the program is still
        running at the deadline (it is then killed)."""
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            return self.process.wait(timeout=self.left())
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def last_errors(self):
        """The last lines of its standard error, once it has ended."""
        self.kill()
        self.collector.join(timeout=1.0)
        return self.errors[-5:]


def require(condition, what):
    if not condition:
        raise Failure(what)


def result_of(reply, request_id, what):
    """The "result" of a JSON-RPC 2.0 reply to `request_id`."""
    require(isinstance(reply, dict), "the reply to %s is not an object" % what)
    require(reply.get("jsonrpc") == "2.0", 'the reply to %s has no "jsonrpc": "2.0"' % what)
    require(
        reply.get("id") == request_id and type(reply.get("id")) is type(request_id),
        "the reply to %s has id %s, not %s" % (what, json.dumps(reply.get("id")), json.dumps(request_id)),
    )
    if "error" in reply:
        raise Failure("%s answered an error: %s" % (what, json.dumps(reply["error"])))
    require(isinstance(reply.get("result"), dict), 'the reply to %s has no "result" object' % what)
    return reply["result"]


def check_initialize(result, standalone):
    require(result.get("protocolVersion") == PROTOCOL,
            "initialize: protocolVersion %s, not %s" % (json.dumps(result.get("protocolVersion")), PROTOCOL))
    capabilities = result.get("capabilities")
    require(isinstance(capabilities, dict) and isinstance(capabilities.get("tools"), dict),
            'initialize: no "capabilities" with "tools"')
    info = result.get("serverInfo")
    require(isinstance(info, dict) and isinstance(info.get("name"), str) and isinstance(info.get("version"), str),
            'initialize: no "serverInfo" with a "name" and a "version"')
    instructions = result.get("instructions")
    require(isinstance(instructions, str) and instructions, 'initialize: no "instructions" text')
    if standalone:
        require(instructions.startswith("NOT AVAILABLE: " + STANDALONE_REASON),
                "initialize: the instructions do not begin with the standalone reason")
    return "server %s %s" % (info["name"], info["version"])


def check_tools(result, standalone):
    tools = result.get("tools")
    require(isinstance(tools, list), 'tools/list: no "tools" array')
    for tool in tools:
        require(isinstance(tool, dict) and isinstance(tool.get("name"), str)
                and isinstance(tool.get("description"), str) and isinstance(tool.get("inputSchema"), dict),
                'tools/list: an entry without a "name", a "description" and an "inputSchema" object: %.200s'
                % json.dumps(tool))
    if standalone:
        require(not tools, "tools/list: %d tools where standalone serving offers none" % len(tools))
    return "%d tools" % len(tools)


def check_call(result, standalone):
    content = result.get("content")
    require(isinstance(content, list) and content, 'tools/call: no "content" array')
    for block in content:
        require(isinstance(block, dict) and isinstance(block.get("type"), str),
                'tools/call: a content block without a "type": %.200s' % json.dumps(block))
    require(content[0].get("type") == "text" and isinstance(content[0].get("text"), str),
            "tools/call: the first content block is not text")
    require(isinstance(result.get("isError"), bool), 'tools/call: no "isError" flag')
    if standalone:
        require(result["isError"] and content[0]["text"] == STANDALONE_REASON,
                "tools/call: standalone serving did not answer with its reason as an error")
    return "read_guide answered%s" % (" with an error" if result["isError"] else "")


def way_served(errors):
    """Whether the program relayed to Brevant or served alone, from its notice."""
    for line in errors:
        if line == "bv-mcp-server: connected to Brevant":
            return "relayed to Brevant"
        if line.startswith("bv-mcp-server: "):
            return "served alone: " + line[len("bv-mcp-server: "):]
    return "no notice on its standard error"


def run(command, standalone, deadline):
    session = Session(command, deadline)
    try:
        session.send({"jsonrpc": "2.0", "id": 1, "method": "initialize",
                      "params": {"protocolVersion": PROTOCOL, "capabilities": {},
                                 "clientInfo": {"name": "mcp_smoke", "version": "1"}}})
        said = [check_initialize(result_of(session.receive("initialize"), 1, "initialize"), standalone)]
        # A notification: the next line must already be the reply to tools/list.
        session.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
        session.send({"jsonrpc": "2.0", "id": 2, "method": "tools/list", "params": {}})
        said.append(check_tools(result_of(session.receive("tools/list"), 2, "tools/list"), standalone))
        session.send({"jsonrpc": "2.0", "id": "call-3", "method": "tools/call",
                      "params": {"name": "read_guide", "arguments": {}}})
        said.append(check_call(result_of(session.receive("tools/call"), "call-3", "tools/call"), standalone))
        status = session.close()
        require(status is not None, "the program did not exit after the end of its input")
        require(status == 0, "the program exited with status %d" % status)
        if not standalone:
            said.append(way_served(session.last_errors()))
        return "; ".join(said)
    except Failure as failure:
        errors = session.last_errors()
        if errors:
            failure.args = ("%s (its standard error: %s)" % (failure.args[0], " | ".join(errors)),)
        raise
    finally:
        session.kill()


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description="An MCP session with bv-mcp-server: PASS or FAIL.")
    parser.add_argument("program", nargs="?", default=os.path.join(top, "build", "bv-mcp-server"),
                        help="the built program (default: build/bv-mcp-server of this tree)")
    parser.add_argument("--connect", action="store_true",
                        help="start it without --standalone, so that it relays to a running Brevant")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds for the whole session (default 30)")
    args = parser.parse_args()
    command = [args.program] if args.connect else [args.program, "--standalone"]
    try:
        said = run(command, not args.connect, time.monotonic() + args.timeout)
    except Failure as failure:
        print("FAIL: %s: %s" % (" ".join(command), failure.args[0]))
        return 1
    print("PASS: %s: %s" % (" ".join(command), said))
    return 0


if __name__ == "__main__":
    sys.exit(main())
