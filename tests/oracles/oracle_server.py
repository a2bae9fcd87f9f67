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
"""

import base64
import io
import json
import os
import runpy
import sys
import tempfile
import traceback

requests = os.fdopen(os.dup(0), "rb")
reply = os.fdopen(os.dup(1), "wb")
start_dir = os.getcwd()
saved_path = list(sys.path)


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


def main():
    for line in requests:
        if not line.strip():
            continue
        request = json.loads(line)
        status, out, err = run(request["argv"], base64.b64decode(request.get("stdin", "")),
                               request.get("env"), request.get("cwd"))
        reply.write(b"ORVO-ORACLE %d %d %d\n" % (status, len(out), len(err)))
        reply.write(out)
        reply.write(err)
        reply.flush()


if __name__ == "__main__":
    main()
