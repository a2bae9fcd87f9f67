#!/bin/sh
# Times the viewer's text search for one word over a 1,000-page file joined
# from the corpus's multicolumn sample (qpdf --empty --pages): the whole
# bench_viewer_search process (load and search) beside
# `pdftotext FILE - | grep -c WORD` and `pdfprobe find FILE WORD`, and, in
# the process, the control's search beside the model's continuous search.
# Target: the control's search adds at most 10 % to the model's (ratio 1.10
# or less).
#
# usage: run_viewer_search_bench.sh BENCH PDFPROBE WORKDIR [CORPUS] [RUNS] [WORD]
set -eu
bench=$1
probe=$2
work=$3
corpus=${4:-$(dirname "$0")/../../../shared/corpus}
runs=${5:-4}
word=${6:-column}
source_file="$corpus/sample-files/026-latex-multicolumn/multicolumn.pdf"
[ -f "$source_file" ] || { echo "missing $source_file"; exit 1; }
mkdir -p "$work"
joined="$work/joined-1000.pdf"
if [ ! -f "$joined" ]; then
  pages=$(pdfinfo "$source_file" | awk '/^Pages:/ {print $2}')
  copies=$(( (1000 + pages - 1) / pages ))
  set --
  i=0
  while [ "$i" -lt "$copies" ]; do set -- "$@" "$source_file" 1-z; i=$((i + 1)); done
  qpdf --empty --pages "$@" -- "$work/joined-all.pdf"
  qpdf "$work/joined-all.pdf" --pages "$work/joined-all.pdf" 1-1000 -- "$joined"
  rm -f "$work/joined-all.pdf"
fi

. "$(dirname "$0")/../bench_timing.sh"

echo "file: $joined ($(pdfinfo "$joined" | awk '/^Pages:/ {print $2}') pages), word: $word"
"$bench" "$joined" "$word" "$runs"
echo "pdftotext | grep -c: $(pdftotext -q "$joined" - | grep -ci "$word") lines"
echo "pdfprobe find:       $("$probe" find "$joined" "$word" | tail -1)"
export joined word
ours=$(best_elapsed "$bench" "$joined" "$word" 1)
theirs=$(best_elapsed sh -c 'pdftotext -q "$joined" - | grep -ci "$word"')
probed=$(best_elapsed "$probe" find "$joined" "$word")
echo "bench_viewer_search (load + 2 searches): ${ours} s"
echo "pdftotext | grep -c:                     ${theirs} s"
echo "pdfprobe find (load + 1 search):         ${probed} s"
if [ "$(echo "$theirs > 0" | bc)" = 1 ]; then
  echo "ratio ours/pdftotext: $(echo "scale=3; $ours / $theirs" | bc)"
  echo "ratio pdfprobe/pdftotext: $(echo "scale=3; $probed / $theirs" | bc)"
fi
