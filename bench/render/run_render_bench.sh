#!/bin/sh
# Times rendering beside mutool draw and pdftoppm, in one run:
# 1. an A4 300-dpi grey JPEG scan page (made here: pdftoppm -gray -jpeg of a
#    corpus page, then img2pdf) to PNG at 96 dpi; target ours <= 1.0 x mutool
#    (the image is decoded once, at device size, from the cache);
# 2. the corpus's text-heavy pages (every page of the files below, one
#    process per tool) to PNG at 72 dpi; targets ours <= 1.2 x mutool and
#    <= 0.5 x pdftoppm.
# Prints the best of RUNS elapsed times and the ratios, and the same for the
# processor time (user + system), which a busy machine disturbs less.
#
# usage: run_render_bench.sh PDFPROBE WORKDIR [CORPUS] [RUNS]
set -eu
probe=$1
work=$2
corpus=${3:-$(dirname "$0")/../../../shared/corpus}
runs=${4:-5}
mkdir -p "$work"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

scan="$work/render-bench-scan.pdf"
if [ ! -s "$scan" ]; then
  pdftoppm -r 300 -gray -jpeg -jpegopt quality=85 -f 1 -l 1 -singlefile \
    "$corpus/sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf" "$work/scan-page"
  img2pdf --pagesize A4 --imgsize 300dpi -o "$scan" "$work/scan-page.jpg"
  rm -f "$work/scan-page.jpg"
fi

. "$(dirname "$0")/../bench_timing.sh"

ratio() { echo "scale=2; $1 / $2" | bc; }

out="$work/out"
mkdir -p "$out"
ours=$(best "$probe" render "$scan" 1 --dpi 96 -o "$out/ours.png")
mu=$(best mutool draw -q -r 96 -o "$out/mu.png" "$scan" 1)
echo "scan page at 96 dpi: pdfprobe $(e "$ours")s  mutool $(e "$mu")s  ratio $(ratio "$(e "$ours")" "$(e "$mu")") (target <= 1.0)"
echo "  processor time: pdfprobe $(p "$ours")s  mutool $(p "$mu")s  ratio $(ratio "$(p "$ours")" "$(p "$mu")")"

set -- "$corpus/sample-files/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf" \
       "$corpus/sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf" \
       "$corpus/sample-files/026-latex-multicolumn/multicolumn.pdf" \
       "$corpus/sample-files/011-google-doc-document/google-doc-document.pdf"
t_ours=0
t_mu=0
t_pp=0
c_ours=0
c_mu=0
c_pp=0
pages=0
for f in "$@"; do
  n=$(qpdf --show-npages "$f")
  pages=$((pages + n))
  a=$(best "$probe" render "$f" "1-$n" --dpi 72 -o "$out/ours-%d.png")
  b=$(best mutool draw -q -r 72 -o "$out/mu-%d.png" "$f")
  c=$(best pdftoppm -r 72 -png "$f" "$out/pp")
  t_ours=$(echo "$t_ours + $(e "$a")" | bc)
  t_mu=$(echo "$t_mu + $(e "$b")" | bc)
  t_pp=$(echo "$t_pp + $(e "$c")" | bc)
  c_ours=$(echo "$c_ours + $(p "$a")" | bc)
  c_mu=$(echo "$c_mu + $(p "$b")" | bc)
  c_pp=$(echo "$c_pp + $(p "$c")" | bc)
  rm -f "$out"/*.png
done
echo "text pages ($pages) at 72 dpi: pdfprobe ${t_ours}s  mutool ${t_mu}s  pdftoppm ${t_pp}s"
echo "  ratio to mutool $(ratio "$t_ours" "$t_mu") (target <= 1.2), to pdftoppm $(ratio "$t_ours" "$t_pp") (target <= 0.5)"
echo "  processor time: pdfprobe ${c_ours}s  mutool ${c_mu}s  pdftoppm ${c_pp}s; ratios $(ratio "$c_ours" "$c_mu") and $(ratio "$c_ours" "$c_pp")"
rm -rf "$out"
