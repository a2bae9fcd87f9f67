"""Runs oracle scripts for a test program without a new interpreter per call.

A test that asks an oracle script about hundreds of corpus files spends most
of its time starting Python and importing pikepdf. The test support starts
this server once per test process and sends it one request per line on
stdin: a JSON object {"argv": [script, args...], "stdin": base64}. Each
request runs the script as "__main__" with that argv, its standard input,
output and error on files of their own (so programs the script starts write
where they would have written), and with the caller's environment and working
folder. The answer goes to the server's original standard output:

    ORVO-ORACLE <exit status> <bytes of stdout> <bytes of stderr>\n<stdout><stderr>

Modules the scripts import stay imported; the scripts' own globals are fresh
for every request.

"--listen SOCKET" starts the server as a daemon on a Unix socket in the build
tree instead (ctest starts it before the tests and stops it with "--stop
SOCKET" after them): every connection gets a process of its own, forked from
the server with the modules already imported, that answers the same requests
on the connection. A server nobody asks for ten minutes ends by itself.
"""

import base64
import io
import json
import os
import runpy
import signal
import socket
import sys
import tempfile
import traceback

start_dir = os.getcwd()
saved_path = list(sys.path)
IDLE_SECONDS = 600


def run(argv, data, env, cwd):
    if env is not None:
        os.environ.clear()
        os.environ.update(env)
    if cwd:
        os.chdir(cwd)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.TemporaryFile() as inp:
        inp.write(data)
        inp.seek(0)
        saved = [os.dup(0), os.dup(1), os.dup(2)]
        os.dup2(inp.fileno(), 0)
        os.dup2(out.fileno(), 1)
        os.dup2(err.fileno(), 2)
        sys.stdin = io.TextIOWrapper(io.FileIO(0, "rb", closefd=False), encoding="utf-8", errors="replace")
        sys.stdout = io.TextIOWrapper(io.FileIO(1, "wb", closefd=False), encoding="utf-8", write_through=False)
        sys.stderr = io.TextIOWrapper(io.FileIO(2, "wb", closefd=False), encoding="utf-8", write_through=True)
        sys.argv = list(argv)
        sys.path[:] = [os.path.dirname(os.path.abspath(argv[0]))] + saved_path
        status = 0
        try:
            runpy.run_path(argv[0], run_name="__main__")
        except SystemExit as stop:
            code = stop.code
            if code is None:
                status = 0
            elif isinstance(code, int):
                status = code & 0xFF
            else:
                print(code, file=sys.stderr)
                status = 1
        except BaseException:  # the script's own failure, as the interpreter reports it
            traceback.print_exc()
            status = 1
        finally:
            for stream in (sys.stdout, sys.stderr):
                try:
                    stream.flush()
                except Exception:
                    pass
            sys.stdin, sys.stdout, sys.stderr = sys.__stdin__, sys.__stdout__, sys.__stderr__
            for fd, copy in enumerate(saved):
                os.dup2(copy, fd)
                os.close(copy)
            os.chdir(start_dir)
        out.seek(0)
        err.seek(0)
        return status, out.read(), err.read()


def serve(requests, reply):
    for line in requests:
        if not line.strip():
            continue
        request = json.loads(line)
        # A script that runs past the caller's patience ends with its process.
        signal.alarm(int(request.get("timeout", 0)))
        status, out, err = run(request["argv"], base64.b64decode(request.get("stdin", "")),
                               request.get("env"), request.get("cwd"))
        signal.alarm(0)
        reply.write(b"ORVO-ORACLE %d %d %d\n" % (status, len(out), len(err)))
        reply.write(out)
        reply.write(err)
        reply.flush()


def preload():
    # What the oracle scripts import, so that each connection starts with it.
    for name in ("pikepdf", "fontTools.ttLib", "PIL.Image", "numpy", "lxml.etree"):
        try:
            __import__(name)
        except Exception:
            pass


def listen(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    os.chmod(path, 0o600)
    server.listen(64)
    if os.fork() > 0:
        return  # the caller goes on once the socket takes connections
    os.setsid()
    if os.fork() > 0:
        os._exit(0)
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    with open(path + ".pid", "w") as pid:
        pid.write(str(os.getpid()))
    preload()
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)
    server.settimeout(IDLE_SECONDS)
    while True:
        try:
            conn, _ = server.accept()
        except socket.timeout:
            break
        except InterruptedError:
            continue
        if os.fork() == 0:
            server.close()
            signal.signal(signal.SIGCHLD, signal.SIG_DFL)
            conn.settimeout(None)
            try:
                serve(conn.makefile("rb"), conn.makefile("wb"))
            except Exception:
                pass
            os._exit(0)
        conn.close()
    try:
        os.unlink(path)
    except OSError:
        pass
    os._exit(0)


def stop(path):
    try:
        with open(path + ".pid") as pid:
            os.kill(int(pid.read().strip()), signal.SIGTERM)
    except (OSError, ValueError):
        pass
    for name in (path, path + ".pid"):
        try:
            os.unlink(name)
        except OSError:
            pass


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--listen":
        listen(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "--stop":
        stop(sys.argv[2])
    else:
        serve(os.fdopen(os.dup(0), "rb"), os.fdopen(os.dup(1), "wb"))


if __name__ == "__main__":
    main()
