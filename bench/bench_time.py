#!/usr/bin/python3
"""Runs a command once and prints "ELAPSED CPU" in seconds to the millisecond
(processor time: the child's user and system time): bench_time.py CMD ARGS...
The command's output goes to /dev/null; its exit status is not judged."""

import os
import subprocess
import sys
import time

start = time.perf_counter()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
_, _, usage = os.wait4(child.pid, 0)
elapsed = time.perf_counter() - start
print("%.3f %.3f" % (elapsed, usage.ru_utime + usage.ru_stime))
