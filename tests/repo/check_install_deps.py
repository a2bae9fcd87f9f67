#!/usr/bin/python3
"""The package lists of scripts/install-deps, checked against what the tree
really uses, with dpkg and apt-cache as the judges:

  - `--list` and `--list run` name each package once (the script prints its
    lists unmerged, so a package written twice shows twice);
  - the run set names no test oracle or test-only tool;
  - every outside tool the tests call and every Python module the oracle
    scripts import belongs to a package that the whole list brings (a
    listed one or one it depends on) or to an essential one;
  - the run set with its dependencies holds the package of every shared
    library Folivex and its data-folder helper link, of every tool
    scripts/run-sample and scripts/make-icc-profiles call, and of the data
    the programs read (colour profiles, CMaps, substitute fonts).

Usage: check_install_deps.py SOURCE_DIR BINARY_DIR
"""
import glob
import os
import re
import shutil
import subprocess
import sys

SRC, BIN = sys.argv[1], sys.argv[2]
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def listed(*args):
    out = subprocess.run(["bash", os.path.join(SRC, "scripts", "install-deps"), "--list", *args],
                         check=True, capture_output=True, text=True).stdout
    return out.split()


_owners = None


def owner(path):
    """The package that installed the file (merged /usr taken into account),
    from dpkg's file lists, read once."""
    global _owners
    if _owners is None:
        _owners = {}
        for listing in glob.glob("/var/lib/dpkg/info/*.list"):
            package = os.path.basename(listing)[:-5].split(":")[0]
            with open(listing, encoding="utf-8", errors="replace") as f:
                for line in f:
                    _owners.setdefault(line.rstrip("\n"), package)
    candidates = [path, os.path.realpath(path)]
    for p in list(candidates):
        candidates.append(p[4:] if p.startswith("/usr/") else "/usr" + p)
    for p in candidates:
        if p in _owners:
            return _owners[p]
    return None


def essential(package):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Essential}", package], capture_output=True, text=True)
    return r.stdout.strip() == "yes"


def closure(packages):
    """The packages with everything they depend on (apt-cache)."""
    r = subprocess.run(["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests", "--no-conflicts",
                        "--no-breaks", "--no-replaces", "--no-enhances", *packages],
                       capture_output=True, text=True)
    names = set(packages)
    for line in r.stdout.splitlines():
        line = line.strip()
        m = re.match(r"^(?:\|?(?:Pre)?Depends: )?<?([a-z0-9][a-z0-9+.:-]*)>?$", line)
        if m:
            names.add(m.group(1).split(":")[0])
    return names


def source_files(*patterns):
    for pattern in patterns:
        yield from glob.glob(os.path.join(SRC, pattern), recursive=True)


# --- each package once, and no oracle in the run set -------------------------------------

everything, run = listed(), listed("run")
for name, names in (("--list", everything), ("--list run", run)):
    twice = sorted({n for n in names if names.count(n) > 1})
    if twice:
        fail("%s names %s more than once" % (name, ", ".join(twice)))
    if names != sorted(names):
        fail("%s is not sorted" % name)
if not set(run) <= set(everything):
    fail("the run set has packages the whole list lacks: %s" % sorted(set(run) - set(everything)))
oracles = ["mupdf-tools", "libpdfbox2-java", "python3-pikepdf", "jbig2dec", "libopenjp2-tools",
           "xvfb", "xdotool", "clang", "qpdf", "ghostscript", "imagemagick", "libgtest-dev", "libbenchmark-dev",
           "python3-fonttools", "img2pdf"]
for name in oracles:
    if name in run:
        fail("the run set names the test package " + name)

# --- what the tests use is in the whole list ------------------------------------------------

tools = set()
call = re.compile(r'(?:ORVO_REQUIRE_TOOL|Run)\(\s*(?:QStringLiteral\()?"([A-Za-z0-9_./+-]+)"')
for path in source_files("tests/**/*.cpp", "tests/**/*.h", "bench/**/*.cpp", "bench/**/*.sh", "tools/**/*.cpp"):
    with open(path, encoding="utf-8", errors="replace") as f:
        tools.update(call.findall(f.read()))
for path in source_files("tests/**/*.py", "bench/**/*.py"):
    if os.path.samefile(path, __file__):
        continue  # this check's own tools
    with open(path, encoding="utf-8", errors="replace") as f:
        tools.update(re.findall(r'subprocess\.\w+\(\s*\[\s*"([A-Za-z0-9_./+-]+)"', f.read()))
tools.update(["xvfb-run", "Xvfb", "xauth", "xdotool", "ctest"])  # scripts/screenshots, the GUI tests and scripts/test
whole = closure(everything)
checked = 0
for tool in sorted(tools):
    where = tool if tool.startswith("/") else shutil.which(tool)
    if not where:
        fail("the tests call %s, which is not installed" % tool)
        continue
    package = owner(where)
    checked += 1
    if package and package not in whole and not essential(package):
        fail("the tests call %s of %s, which no package of install-deps brings" % (tool, package))

modules = set()
for path in source_files("tests/**/*.py", "bench/**/*.py", "fonts/data/*.py", "pdf/**/*.py", "scripts/*.py"):
    with open(path, encoding="utf-8", errors="replace") as f:
        modules.update(re.findall(r"^\s*(?:import|from)\s+([A-Za-z_][A-Za-z0-9_]*)", f.read(), re.M))
probe = ("import importlib.util, sys\n"
         "for m in sys.argv[1:]:\n"
         "    try:\n"
         "        s = importlib.util.find_spec(m)\n"
         "    except Exception:\n"
         "        s = None\n"
         "    print(m, s.origin if s and s.origin else '-')\n")
out = subprocess.run(["/usr/bin/python3", "-c", probe, *sorted(modules)], capture_output=True, text=True).stdout
for line in out.splitlines():
    module, origin = line.split(" ", 1)
    if "dist-packages" not in origin:
        continue  # the standard library, or the tree's own modules
    package = owner(origin)
    checked += 1
    if package and package not in whole:
        fail("the oracles import %s of %s, which no package of install-deps brings" % (module, package))

# --- what building and running needs is in the run set ----------------------------------------

if shutil.which("apt-cache"):
    reach = closure(run)
    needs = {}
    for program in ("app/Folivex", "app/folivex/folivex_run_data"):
        path = os.path.join(BIN, program)
        if not os.path.exists(path):
            print("note: %s is not built; its libraries are not checked" % program)
            continue
        for line in subprocess.run(["ldd", path], capture_output=True, text=True).stdout.splitlines():
            m = re.search(r"=> (/\S+)", line)
            if m:
                needs[m.group(1)] = "%s links it" % program
    for tool in ("cmake", "ninja", "c++", "pkg-config", "ccache", "openssl", "certutil", "pdfsig", "colprof", "od"):
        where = shutil.which(tool)
        if where:
            needs[where] = "the build or scripts/run-sample calls it"
        else:
            fail("%s is not installed" % tool)
    for data in ("/usr/share/color/icc/sRGB.icc", "/usr/share/color/icc/Gray.icc", "/usr/share/color/icc/FOGRA39L.ti3",
                 "/usr/share/poppler/cMap/Adobe-Japan1/90ms-RKSJ-H"):
        needs[data] = "the programs read it"
    for family in ("Liberation Sans", "Nimbus Sans", "Nimbus Roman", "Nimbus Mono PS", "Standard Symbols PS",
                   "D050000L", "DejaVu Sans"):
        r = subprocess.run(["fc-match", "-f", "%{family}|%{file}", family], capture_output=True, text=True)
        found, _, path = r.stdout.partition("|")
        if family not in found.split(","):
            fail("fc-match finds no %s (got %s)" % (family, found))
            continue
        needs[path] = "the font substitution uses %s" % family
    for path, why in sorted(needs.items()):
        package = owner(path)
        checked += 1
        if package is None:
            fail("%s (%s) belongs to no package" % (path, why))
        elif package not in reach and not essential(package):
            fail("%s of %s (%s) is not brought by the run set" % (path, package, why))
else:
    print("note: apt-cache is missing; the run set's dependencies are not checked")

print("%d packages listed, %d in the run set; %d files and tools traced to their packages"
      % (len(everything), len(run), checked))
if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
