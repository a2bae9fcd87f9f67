#!/bin/sh
# Times reading large PDF files: `pdfprobe walk` (open, resolve every object,
# decode every stream) beside `qpdf --check` on the same file. The files are
# made here: 2,000 pages joined from corpus files with `qpdf --empty --pages`,
# and one object stream of 64,000 objects (make_object_stream_file.py).
# The target is a ratio probe/qpdf of at most 0.2 on both.
#
# usage: run_reader_bench.sh PDFPROBE WORKDIR [CORPUS] [RUNS]
set -eu
probe=$1
work=$2
corpus=${3:-$(dirname "$0")/../../../shared/corpus}
runs=${4:-5}
mkdir -p "$work"
big="$work/reader-bench-2000-pages.pdf"

if [ ! -s "$big" ]; then
  # Documents of different producers, repeated until the file has 2,000
  # pages. Each repetition is a copy of its own, so that qpdf copies its
  # pages, contents and fonts again instead of sharing them.
  set --
  pages=0
  copy=0
  while [ "$pages" -lt 2000 ]; do
    for src in "$corpus/sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf" \
               "$corpus/sample-files/006-pdflatex-outline/pdflatex-outline.pdf" \
               "$corpus/sample-files/011-google-doc-document/google-doc-document.pdf" \
               "$corpus/sample-files/022-pdfkit/pdfkit.pdf"; do
      [ "$pages" -ge 2000 ] && break
      copy=$((copy + 1))
      f="$work/part-$copy.pdf"
      cp "$src" "$f"
      n=$(qpdf --show-npages "$f")
      if [ $((pages + n)) -gt 2000 ]; then
        set -- "$@" "$f" "1-$((2000 - pages))"
        pages=2000
      else
        set -- "$@" "$f"
        pages=$((pages + n))
      fi
    done
  done
  qpdf --empty --pages "$@" -- "$big"
  rm -f "$work"/part-*.pdf
fi

objstm="$work/reader-bench-object-stream.pdf"
if [ ! -s "$objstm" ]; then
  /usr/bin/python3 "$(dirname "$0")/make_object_stream_file.py" "$objstm" 64000
fi

. "$(dirname "$0")/../bench_timing.sh"

for f in "$big" "$objstm"; do
  echo "file: $f ($(qpdf --show-npages "$f") pages, $(wc -c < "$f") bytes)"
  "$probe" walk "$f"
  walk=$(best_elapsed "$probe" walk "$f")
  check=$(best_elapsed qpdf --check "$f")
  echo "pdfprobe walk: ${walk} s"
  echo "qpdf --check:  ${check} s"
  if [ "$(echo "$check > 0" | bc)" = 1 ]; then
    echo "ratio probe/qpdf: $(echo "scale=3; $walk / $check" | bc)"
  fi
done
