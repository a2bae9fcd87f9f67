#!/usr/bin/python3
"""Times what a user waits for in a viewer's window, for our pdfview beside
the desktop viewers qpdfview and mupdf, on the files make_viewer_files.py
makes: the first page after start, the next page after PgDn, the last page
after End, the last page after fast paging, and the resident memory after the
first page and after paging to the end twice. Our viewer also tells its
paints while the benchmark scrolls with the wheel (pdfview --paint-times).
Given the check program too, it times Folivex's first page (its data folder
made by folivex_run_data): the program waits 600 ms after its window shows
before it opens the file named on its command line, so that row has no goal.

Everything is measured from outside the same way: a private Xvfb screen
(white root, no window manager), one program at a time, the screen's pixels
read through X's shared memory every millisecond. A page counts as shown when the
screen holds enough ink (pixels darker than a quarter of white: the bars of
the scan pages, the text). After a key the screen is watched until it
settles: the page is shown from the first moment the screen holds the
picture it settles on, near enough (a rough picture first counts; a blank or
stale page does not), and settled at its last change. Every scan page
spells its number in bars, so neighbours look unlike each other. Runs of the
programs are interleaved, so a busy machine slows all alike; the table gives
median, minimum and maximum and the ratio of our median to theirs, then one
line per goal.

usage: run_viewer_bench.py PDFVIEW WORKDIR [FOLIVEX FOLIVEX_RUN_DATA]   (runs: $ORVO_BENCH_RUNS, 5;
memory runs: $ORVO_BENCH_MEMORY_RUNS, 2; $ORVO_BENCH_BEFORE: another pdfview,
an earlier build, measured beside as "before"; $ORVO_BENCH_FILES: the files
to run, by name, comma-separated, e.g. scan20.pdf,text.pdf; all by default)"""

import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zlib

import numpy

SCREEN_W, SCREEN_H = 1024, 800
POLL = 0.001
INK_FRACTION = 0.01  # of the screen's samples
SAMPLE = 5  # every 5th pixel
SETTLE = 0.4  # seconds unchanged: the picture has settled
TIMEOUT = 15.0
# A picture counts as the one the screen settles on when the ink that
# differs between them is at most this share of the ink of either.
NEAR = 0.2


class Screen:
    """The Xvfb screen's pixels, read through the MIT shared-memory
    extension: one request copies the screen into a segment shared with
    this process, a fraction of a millisecond, so the polling itself does
    not set the floor of what is measured."""

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.xext = ctypes.CDLL("libXext.so.6")
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        x, xext, libc = self.x, self.xext, self.libc
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XDefaultScreen.argtypes = [ctypes.c_void_p]
        x.XDefaultVisual.restype = ctypes.c_void_p
        x.XDefaultVisual.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XDefaultDepth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)
        self.root = x.XDefaultRootWindow(self.dpy)
        screen = x.XDefaultScreen(self.dpy)
        xext.XShmCreateImage.restype = ctypes.c_void_p
        xext.XShmCreateImage.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                         ctypes.c_void_p, ctypes.POINTER(ShmSegment), ctypes.c_uint, ctypes.c_uint]
        xext.XShmAttach.argtypes = [ctypes.c_void_p, ctypes.POINTER(ShmSegment)]
        xext.XShmGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_ulong]
        libc.shmget.restype = ctypes.c_int
        libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
        libc.shmat.restype = ctypes.c_void_p
        libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        libc.shmctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
        self.segment = ShmSegment()
        self.image = xext.XShmCreateImage(self.dpy, x.XDefaultVisual(self.dpy, screen),
                                          x.XDefaultDepth(self.dpy, screen), 2, None, ctypes.byref(self.segment),
                                          SCREEN_W, SCREEN_H)
        if not self.image:
            raise RuntimeError("the X server offers no shared-memory images")
        stride = ctypes.c_int.from_address(self.image + 44).value
        size = stride * SCREEN_H
        self.segment.shmid = libc.shmget(0, size, 0o1000 | 0o600)  # IPC_PRIVATE, IPC_CREAT
        if self.segment.shmid < 0:
            raise RuntimeError("shmget failed")
        self.segment.shmaddr = libc.shmat(self.segment.shmid, None, 0)
        self.segment.readOnly = 0
        ctypes.c_void_p.from_address(self.image + 16).value = self.segment.shmaddr
        attached = xext.XShmAttach(self.dpy, ctypes.byref(self.segment))
        x.XSync(self.dpy, 0)
        libc.shmctl(self.segment.shmid, 0, None)  # IPC_RMID: gone once both sides let go
        if not attached:
            raise RuntimeError("XShmAttach failed")
        # The green byte of every SAMPLE-th pixel.
        self.pixels = numpy.ctypeslib.as_array(
            ctypes.cast(self.segment.shmaddr, ctypes.POINTER(ctypes.c_uint8)), shape=(size,))[1::4 * SAMPLE]
        # Keys and wheel steps through XTEST on the same connection: no
        # helper process between the time taken and the event sent.
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = [ctypes.c_void_p]

    def key(self, name):
        """Presses and releases a key (an X keysym name; "ctrl+End" holds Control, "shift+g" Shift)."""
        names = name.split("+")
        codes = [self.x.XKeysymToKeycode(self.dpy, self.x.XStringToKeysym(
            {"ctrl": "Control_L", "shift": "Shift_L"}.get(n, n).encode())) for n in names]
        for c in codes:
            self.xtst.XTestFakeKeyEvent(self.dpy, c, 1, 0)
        for c in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.dpy, c, 0, 0)
        self.x.XFlush(self.dpy)

    def click(self, button):
        self.xtst.XTestFakeButtonEvent(self.dpy, button, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, button, 0, 0)
        self.x.XFlush(self.dpy)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.x.XFlush(self.dpy)

    def grab(self):
        """(ink samples, signature) of the screen now."""
        count, sig, _ = self.grab_ink()
        return count, sig

    def grab_ink(self):
        """(ink samples, signature, the samples' ink as an array of booleans) of the screen now."""
        if not self.xext.XShmGetImage(self.dpy, self.root, self.image, 0, 0, 0xFFFFFFFF):
            return 0, 0, None
        ink = self.pixels < 64
        return int(numpy.count_nonzero(ink)), zlib.crc32(numpy.packbits(ink).tobytes()), ink


class ShmSegment(ctypes.Structure):
    _fields_ = [("shmseg", ctypes.c_ulong), ("shmid", ctypes.c_int), ("shmaddr", ctypes.c_void_p),
                ("readOnly", ctypes.c_int)]


def rss_mib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return float("nan")


class Run:
    """One program on one file on the private screen."""

    def __init__(self, bench, program, path):
        self.bench = bench
        self.program = program
        self.screen = bench.screen
        self.home = tempfile.mkdtemp(prefix="home-", dir=bench.work)
        env = dict(os.environ, DISPLAY=bench.display, HOME=self.home, XDG_CONFIG_HOME=self.home + "/.config",
                   XDG_DATA_HOME=self.home + "/.local/share", XDG_CACHE_HOME=self.home + "/.cache",
                   XDG_RUNTIME_DIR=self.home, LC_ALL="de_DE.UTF-8")
        env.pop("QT_QPA_PLATFORM", None)
        self.lines = []
        argv = list(bench.programs[program])
        if argv[-1] == "File=":
            argv[-1] += path
        else:
            argv.append(path)
        self.start = time.monotonic()
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        self.ink_min = int(SCREEN_W * SCREEN_H / SAMPLE * INK_FRACTION)

    def read(self):
        for line in self.proc.stdout:
            self.lines.append((time.monotonic(), line.strip()))

    def shown(self, before=None, since=None, timeout=TIMEOUT):
        """Seconds from `since` until the screen shows a page (other than
        the signature `before`); None on a timeout."""
        since = self.start if since is None else since
        while time.monotonic() - since < timeout:
            ink, sig = self.screen.grab()
            if ink >= self.ink_min and sig != before:
                return time.monotonic() - since
            time.sleep(POLL)
        return None

    def settle(self):
        """Waits until the picture is unchanged for SETTLE seconds; returns
        its signature and the time its last change was seen."""
        last, changed = self.screen.grab()[1], time.monotonic()
        begin = changed
        while time.monotonic() - changed < SETTLE and time.monotonic() - begin < TIMEOUT:
            time.sleep(POLL)
            sig = self.screen.grab()[1]
            if sig != last:
                last, changed = sig, time.monotonic()
        return last, changed

    def key(self, name, repeat=1, delay_ms=0):
        name = self.bench.keys.get(self.program, {}).get(name, name)
        for i in range(repeat):
            if i:
                time.sleep(delay_ms / 1000.0)
            self.screen.key(name)

    def wheel(self, steps, delay_ms):
        for i in range(steps):
            if i:
                time.sleep(delay_ms / 1000.0)
            self.screen.click(5)

    def watch(self, since):
        """Watches the screen from `since` until it settles (SETTLE seconds
        unchanged); returns (shown, settled) in seconds from `since`: shown
        when the screen first held ink near the picture it settled on,
        settled at its last change; (None, None) when nothing changed."""
        first = self.screen.grab_ink()
        frames = [(time.monotonic(), first[0], first[2])]
        last, changed = first[1], time.monotonic()
        begin = changed
        while time.monotonic() - changed < SETTLE and time.monotonic() - begin < TIMEOUT:
            time.sleep(POLL)
            count, sig, ink = self.screen.grab_ink()
            if sig != last:
                last, changed = sig, time.monotonic()
                frames.append((changed, count, ink))
        if len(frames) == 1:
            return None, None
        _, final_count, final = frames[-1]
        for t, count, ink in frames[1:]:
            if count < self.ink_min or ink is None or final is None:
                continue
            differ = int(numpy.count_nonzero(ink != final))
            if differ <= NEAR * max(count, final_count):
                return max(t - since, 0), max(changed - since, 0)
        return max(changed - since, 0), max(changed - since, 0)

    def turn(self, key):
        self.settle()
        t = time.monotonic()
        self.key(key)
        return self.watch(t)

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.home, ignore_errors=True)


class Bench:
    def __init__(self, pdfview, work, folivex=None, run_data=None):
        self.work = work
        self.files = os.path.join(work, "files")
        subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "make_viewer_files.py"),
                        self.files], check=True)
        self.programs = {"pdfview": [pdfview, "--paint-times"]}
        if os.environ.get("ORVO_BENCH_BEFORE"):
            self.programs["before"] = [os.path.abspath(os.environ["ORVO_BENCH_BEFORE"]), "--paint-times"]
        if folivex and run_data:
            # The check program on its sample data folder, the file named as
            # its command line names it.
            data = os.path.join(work, "folivex-data")
            shutil.rmtree(data, ignore_errors=True)
            home = tempfile.mkdtemp(prefix="home-", dir=work)
            subprocess.run([run_data, data], check=True, stdout=subprocess.DEVNULL,
                           env=dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config"))
            shutil.rmtree(home, ignore_errors=True)
            self.programs["Folivex"] = [folivex, data, "File="]
        for name in ("qpdfview", "mupdf"):
            if shutil.which(name):
                self.programs[name] = [shutil.which(name)]
            else:
                print("(%s is not installed: scripts/install-deps adds it)" % name)
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                      "%dx%dx24" % (SCREEN_W, SCREEN_H), "-wr", "-nolisten", "tcp"],
                                     pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()
        self.screen = Screen(self.display)
        # Keys go to the window under the pointer (no window manager).
        self.screen.move(SCREEN_W // 2, SCREEN_H // 2)
        # The keys each program takes for the last and first page.
        self.keys = {"mupdf": {"End": "shift+g", "Home": "g"}}
        self.results = {}  # (program, file, measure) -> [values]

    def record(self, program, file, measure, value):
        self.results.setdefault((program, file, measure), []).append(value)

    def view_run(self, program, name, pages):
        run = Run(self, program, os.path.join(self.files, name))
        try:
            first = run.shown()
            if first is None:
                return
            self.record(program, name, "first page ms", first * 1000)
            if program == "Folivex":
                return  # its check dialog opens over the page and takes the keys
            run.settle()
            self.record(program, name, "RSS first page MiB", rss_mib(run.proc.pid))
            if pages > 1:
                for key, measure in (("Next", "PgDn"), ("End", "End")):
                    shown, settled = run.turn(key)
                    if shown is not None:
                        self.record(program, name, measure + " ms", shown * 1000)
                        self.record(program, name, measure + " settled ms", settled * 1000)
                run.key("Home")
                run.settle()
                # Fast paging: every page 20 ms apart; from the last key until
                # the last page shows (the time it is blank), and settles.
                run.key("Next", repeat=pages - 1, delay_ms=20)
                shown, settled = run.watch(time.monotonic())
                if shown is not None:
                    self.record(program, name, "fast paging last page ms", shown * 1000)
                    self.record(program, name, "fast paging settled ms", settled * 1000)
                if program in ("pdfview", "before"):
                    run.key("Home")
                    run.settle()
                    mark = time.monotonic()
                    # Three wheel steps a page at the page width, the first 20 pages.
                    run.wheel(steps=min(pages, 20) * 14, delay_ms=16)
                    run.settle()
                    paints = [float(l.split()[1]) for (t, l) in run.lines if t >= mark and l.startswith("paint ")]
                    if paints:
                        self.record(program, name, "scroll longest paint ms", max(paints))
                        self.record(program, name, "scroll frames over 16 ms", sum(1 for p in paints if p > 16))
        finally:
            run.close()

    def memory_run(self, program, name, pages):
        if program == "Folivex":
            return
        run = Run(self, program, os.path.join(self.files, name))
        try:
            if run.shown() is None:
                return
            for p in (1, 2):
                run.key("Home")
                run.settle()
                run.key("Next", repeat=pages - 1, delay_ms=40)
                run.settle()
                self.record(program, name, "RSS after pass %d MiB" % p, rss_mib(run.proc.pid))
        finally:
            run.close()

    def run(self, runs, memory_runs):
        view = [("scan1.pdf", 1), ("scan20.pdf", 20), ("bilevel.pdf", 4), ("text.pdf", 300)]
        memory = [("scan100.pdf", 100), ("text.pdf", 300)]
        only = [f for f in os.environ.get("ORVO_BENCH_FILES", "").split(",") if f]
        if only:
            view = [v for v in view if v[0] in only]
            memory = [m for m in memory if m[0] in only]
        for _ in range(runs):
            for name, pages in view:
                for program in self.programs:
                    self.view_run(program, name, pages)
        for _ in range(memory_runs):
            for name, pages in memory:
                for program in self.programs:
                    self.memory_run(program, name, pages)

    def median(self, program, file, measure):
        values = self.results.get((program, file, measure))
        return statistics.median(values) if values else None

    def table(self):
        print("%-9s %-12s %-26s %9s %9s %9s  %s" % ("program", "file", "measure", "median", "min", "max",
                                                    "ratio ours/theirs"))
        keys = sorted(self.results, key=lambda k: (k[1], k[2], list(self.programs).index(k[0])))
        for program, file, measure in keys:
            values = self.results[(program, file, measure)]
            ratio = ""
            ours = self.median("pdfview", file, measure)
            med = statistics.median(values)
            if program not in ("pdfview", "Folivex") and ours is not None and med:
                ratio = "%.2f" % (ours / med)
            print("%-9s %-12s %-26s %9.1f %9.1f %9.1f  %s" % (program, file, measure, med, min(values),
                                                             max(values), ratio))

    def goals(self):
        def goal(text, ok):
            print("goal %s: %s" % ("met" if ok else ("NOT met" if ok is not None else "not measured"), text))

        def ratio(file, measure, other):
            ours, theirs = self.median("pdfview", file, measure), self.median(other, file, measure)
            return None if ours is None or not theirs else ours / theirs

        for file in ("scan1.pdf", "scan20.pdf", "bilevel.pdf", "text.pdf"):
            q, m = ratio(file, "first page ms", "qpdfview"), ratio(file, "first page ms", "mupdf")
            goal("first page of %s <= 0.8 x qpdfview (%s), <= 1.5 x mupdf (%s)" % (file, fmt(q), fmt(m)),
                 None if q is None or m is None else q <= 0.8 and m <= 1.5)
        for measure in ("PgDn ms", "End ms", "fast paging last page ms"):
            theirs = [self.median(p, "scan20.pdf", measure) for p in ("qpdfview", "mupdf")]
            theirs = [t for t in theirs if t]
            ours = self.median("pdfview", "scan20.pdf", measure)
            r = ours / min(theirs) if ours is not None and theirs else None
            goal("%s on scan20.pdf <= 0.5 x the faster desktop viewer (%s)" % (measure, fmt(r)),
                 None if r is None else r <= 0.5)
        longest = self.median("pdfview", "scan20.pdf", "scroll longest paint ms")
        goal("no paint over 16 ms while scrolling scan20.pdf (longest %s ms)" % fmt(longest),
             None if longest is None else longest <= 16)
        for file in ("scan100.pdf", "text.pdf"):
            r1 = ratio(file, "RSS after pass 1 MiB", "qpdfview")
            r2 = ratio(file, "RSS after pass 2 MiB", "qpdfview")
            one = self.median("pdfview", file, "RSS after pass 1 MiB")
            two = self.median("pdfview", file, "RSS after pass 2 MiB")
            goal("memory after paging %s twice <= 1.0 x qpdfview (%s, %s)" % (file, fmt(r1), fmt(r2)),
                 None if r1 is None or r2 is None else r1 <= 1.0 and r2 <= 1.0)
            goal("memory of %s after the second pass as after the first (%s / %s MiB)" % (file, fmt(two), fmt(one)),
                 None if one is None or two is None else two <= one * 1.05)

    def close(self):
        self.xvfb.terminate()
        self.xvfb.wait()


def fmt(v):
    return "-" if v is None else "%.2f" % v


def main():
    if len(sys.argv) not in (3, 5):
        print(__doc__)
        return 2
    for tool in ("Xvfb", "cjpeg", "img2pdf", "convert"):
        if not shutil.which(tool):
            print("%s missing: bash scripts/install-deps" % tool)
            return 1
    os.makedirs(sys.argv[2], exist_ok=True)
    bench = Bench(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]),
                  *[os.path.abspath(a) for a in sys.argv[3:5]])
    try:
        bench.run(int(os.environ.get("ORVO_BENCH_RUNS", "5")), int(os.environ.get("ORVO_BENCH_MEMORY_RUNS", "2")))
    finally:
        bench.close()
    bench.table()
    bench.goals()
    return 0


if __name__ == "__main__":
    sys.exit(main())
