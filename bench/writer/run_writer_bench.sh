#!/bin/sh
# Times saving a large PDF file: `pdfprobe rewrite IN OUT` (load, then save
# every object) beside `qpdf IN OUT` on the same 2,000-page file as the
# reading benchmark (made by bench/reader/run_reader_bench.sh's recipe), both
# plain and with object streams. The target is a ratio probe/qpdf of at most 1.0.
#
# usage: run_writer_bench.sh PDFPROBE WORKDIR [CORPUS] [RUNS]
set -eu
probe=$1
work=$2
corpus=${3:-$(dirname "$0")/../../../shared/corpus}
runs=${4:-5}
mkdir -p "$work"
big="$work/reader-bench-2000-pages.pdf"
if [ ! -s "$big" ]; then
  # The reading benchmark makes the file (and times reading it once).
  "$(dirname "$0")/../reader/run_reader_bench.sh" "$probe" "$work" "$corpus" 1 >/dev/null
fi

. "$(dirname "$0")/../bench_timing.sh"

echo "file: $big ($(qpdf --show-npages "$big") pages, $(wc -c < "$big") bytes)"
plain=$(best_elapsed "$probe" rewrite "$big" "$work/out-probe.pdf")
qplain=$(best_elapsed qpdf "$big" "$work/out-qpdf.pdf")
objstm=$(best_elapsed "$probe" rewrite "$big" "$work/out-probe-objstm.pdf" --object-streams)
qobjstm=$(best_elapsed qpdf --object-streams=generate "$big" "$work/out-qpdf-objstm.pdf")
echo "pdfprobe rewrite:                  ${plain} s"
echo "qpdf IN OUT:                       ${qplain} s"
echo "pdfprobe rewrite --object-streams: ${objstm} s"
echo "qpdf --object-streams=generate:    ${qobjstm} s"
if [ "$(echo "$qplain > 0" | bc)" = 1 ]; then echo "ratio probe/qpdf: $(echo "scale=3; $plain / $qplain" | bc)"; fi
if [ "$(echo "$qobjstm > 0" | bc)" = 1 ]; then echo "ratio probe/qpdf (object streams): $(echo "scale=3; $objstm / $qobjstm" | bc)"; fi
