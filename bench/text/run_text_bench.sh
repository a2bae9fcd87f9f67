#!/bin/sh
# Times recognising the words and lines of every page: bench_text_recognize
# (all files in one process) beside `pdftotext -bbox` (one run per file) on
# the text documents of the corpus's sample files. Target: a ratio of 1.0 or
# less.
#
# usage: run_text_bench.sh BENCH WORKDIR [CORPUS] [RUNS]
set -eu
bench=$1
work=$2
corpus=${3:-$(dirname "$0")/../../../shared/corpus}
runs=${4:-5}
mkdir -p "$work"
files=""
for f in 001-trivial/minimal-document.pdf 002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf \
         004-pdflatex-4-pages/pdflatex-4-pages.pdf 006-pdflatex-outline/pdflatex-outline.pdf \
         009-pdflatex-geotopo/GeoTopo-komprimiert.pdf 011-google-doc-document/google-doc-document.pdf \
         026-latex-multicolumn/multicolumn.pdf 015-arabic/habibi.pdf; do
  [ -f "$corpus/sample-files/$f" ] && files="$files $corpus/sample-files/$f"
done
[ -n "$files" ] || { echo "no corpus files under $corpus/sample-files"; exit 1; }

. "$(dirname "$0")/../bench_timing.sh"

"$bench" $files
ours=$(best_elapsed "$bench" $files)
export files
theirs=$(best_elapsed sh -c 'for f in $files; do pdftotext -q -bbox "$f" - >/dev/null; done')
echo "bench_text_recognize: ${ours} s"
echo "pdftotext -bbox:      ${theirs} s"
if [ "$(echo "$theirs > 0" | bc)" = 1 ]; then
  echo "ratio ours/pdftotext: $(echo "scale=3; $ours / $theirs" | bc)"
fi
