#!/bin/sh
# Times parsing the content of every page: `pdfprobe opscount` (open the
# file, decode and parse each page's joined content into commands) beside
# `qpdf --normalize-content=y` (reads the file, tokenises and rewrites every
# content stream) on the 2,000-page file of bench/reader, made with that
# benchmark's script when it is missing. Target: a ratio of 1.0 or less.
#
# usage: run_content_bench.sh PDFPROBE WORKDIR [CORPUS] [RUNS]
set -eu
probe=$1
work=$2
corpus=${3:-$(dirname "$0")/../../../shared/corpus}
runs=${4:-5}
mkdir -p "$work"
big="$work/reader-bench-2000-pages.pdf"
if [ ! -s "$big" ]; then
  # The reader benchmark makes the file (and times itself once).
  "$(dirname "$0")/../reader/run_reader_bench.sh" "$probe" "$work" "$corpus" 1 >/dev/null
fi

. "$(dirname "$0")/../bench_timing.sh"

echo "file: $big ($(qpdf --show-npages "$big") pages, $(wc -c < "$big") bytes)"
counts=$("$probe" opscount "$big")
echo "$counts"
ours=$(best_elapsed "$probe" opscount "$big")
theirs=$(best_elapsed qpdf --normalize-content=y "$big" "$work/normalized.pdf")
echo "pdfprobe opscount:           ${ours} s"
echo "qpdf --normalize-content=y:  ${theirs} s"
operators=$(echo "$counts" | sed -n 's/.*operators \([0-9]*\).*/\1/p')
if [ "$(echo "$theirs > 0" | bc)" = 1 ]; then
  echo "ratio probe/qpdf: $(echo "scale=3; $ours / $theirs" | bc)"
fi
if [ -n "$operators" ] && [ "$(echo "$ours > 0" | bc)" = 1 ]; then
  echo "operators per second: $(echo "$operators / $ours" | bc)"
fi
