#!/bin/sh
# Times reading a large PDF file: `pdfprobe walk` (open, resolve every object,
# decode every stream) beside `qpdf --check` on the same file. The file is
# made here: 2,000 pages joined from corpus files with `qpdf --empty --pages`.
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

echo "file: $big ($(qpdf --show-npages "$big") pages, $(wc -c < "$big") bytes)"
"$probe" walk "$big"

# Best of several runs, in seconds of elapsed time.
best() {
  b=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    /usr/bin/time -f %e -o "$work/time.txt" "$@" >/dev/null 2>&1 || true
    t=$(tail -1 "$work/time.txt")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    i=$((i + 1))
  done
  echo "$b"
}
walk=$(best "$probe" walk "$big")
check=$(best qpdf --check "$big")
echo "pdfprobe walk: ${walk} s"
echo "qpdf --check:  ${check} s"
if [ "$(echo "$walk > 0" | bc)" = 1 ]; then
  echo "ratio qpdf/probe: $(echo "scale=2; $check / $walk" | bc)"
fi
