#!/bin/sh
# Times shading and pattern pages beside mutool draw, in one run, at 96 dpi:
# the corpus's pages with shadings or patterns (GeoTopo, one process per
# page for each tool) and the fixture pages of tests/render_shading (axial,
# radial, types 1 to 7, tiling patterns, pattern strokes and text) joined
# into one file. Target ours <= 1.5 x mutool. Prints the best of RUNS
# elapsed times, the processor times (user + system) and the ratios.
#
# usage: run_shading_bench.sh PDFPROBE WORKDIR [CORPUS] [RUNS]
set -eu
probe=$1
work=$2
corpus=${3:-$(dirname "$0")/../../../shared/corpus}
runs=${4:-3}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/fixtures"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

/usr/bin/python3 "$here/../../tests/render_shading/shading_fixtures.py" "$work/fixtures"
rm -f "$work"/fixtures/hostile-*.pdf
fixtures="$work/shading-fixtures.pdf"
qpdf --empty --pages "$work"/fixtures/*.pdf -- "$fixtures"

. "$(dirname "$0")/../bench_timing.sh"
ratio() { echo "scale=2; $1 / $2" | bc; }

out="$work/out"
mkdir -p "$out"
t_ours=0
t_mu=0
c_ours=0
c_mu=0
geotopo="$corpus/sample-files/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf"
if [ -f "$geotopo" ]; then
  for n in 3 13 16 23 31 32 33 35 39 42 43 48 55 56 79 95 96; do
    a=$(best "$probe" render "$geotopo" "$n" --dpi 96 -o "$out/ours.png")
    b=$(best mutool draw -q -r 96 -o "$out/mu.png" "$geotopo" "$n")
    t_ours=$(echo "$t_ours + $(e "$a")" | bc)
    t_mu=$(echo "$t_mu + $(e "$b")" | bc)
    c_ours=$(echo "$c_ours + $(p "$a")" | bc)
    c_mu=$(echo "$c_mu + $(p "$b")" | bc)
  done
  echo "corpus shading pages (17) at 96 dpi: pdfprobe ${t_ours}s  mutool ${t_mu}s  ratio $(ratio "$t_ours" "$t_mu") (target <= 1.5)"
  echo "  processor time: pdfprobe ${c_ours}s  mutool ${c_mu}s  ratio $(ratio "$c_ours" "$c_mu")"
else
  echo "corpus shading pages: $geotopo missing, skipped"
fi
n=$(qpdf --show-npages "$fixtures")
a=$(best "$probe" render "$fixtures" "1-$n" --dpi 96 -o "$out/ours-%d.png")
b=$(best mutool draw -q -r 96 -o "$out/mu-%d.png" "$fixtures")
echo "fixture pages ($n) at 96 dpi: pdfprobe $(e "$a")s  mutool $(e "$b")s  ratio $(ratio "$(e "$a")" "$(e "$b")") (target <= 1.5)"
echo "  processor time: pdfprobe $(p "$a")s  mutool $(p "$b")s  ratio $(ratio "$(p "$a")" "$(p "$b")")"
rm -rf "$out"
