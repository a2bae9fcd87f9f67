#!/bin/sh
# Decodes the eight benchmark pages with `pdfprobe jbig2` (one run per page,
# from the PDF) and with `jbig2dec -e` (globals, then the page), best of three
# rounds each, checks that both give the expected bitmaps and prints the ratio.
# usage: run_jbig2_bench.sh BENCH_JBIG2 PDFPROBE WORKDIR
set -e
bench="$1"
probe="$2"
work="$3"
mkdir -p "$work"
[ -s "$work/page-8.pdf" ] || "$bench" make "$work"
command -v jbig2dec >/dev/null || { echo "jbig2dec missing"; exit 1; }
for n in 1 2 3 4 5 6 7 8; do
  "$probe" jbig2 "$work/page-$n.pdf" 4 > "$work/ours-$n.pbm"
  cmp -s "$work/ours-$n.pbm" "$work/page-$n.pbm" || { echo "page $n: pdfprobe differs from the source"; exit 1; }
  jbig2dec -q -e -t pbm -o "$work/theirs-$n.pbm" "$work/globals.jb2" "$work/page-$n.jb2"
  cmp -s "$work/theirs-$n.pbm" "$work/page-$n.pbm" || { echo "page $n: jbig2dec differs from the source"; exit 1; }
done
time_ms() {
  best=""
  for round in 1 2 3; do
    start=$(date +%s%N)
    for n in 1 2 3 4 5 6 7 8; do "$@" "$n"; done
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}
ours_page() { "$probe" jbig2 "$work/page-$1.pdf" 4 > /dev/null; }
theirs_page() { jbig2dec -q -e -t pbm -o /dev/null "$work/globals.jb2" "$work/page-$1.jb2"; }
ours=$(time_ms ours_page)
theirs=$(time_ms theirs_page)
echo "JBIG2 decoding of 8 A4 pages at 300 dpi: pdfprobe jbig2 ${ours} ms, jbig2dec -e ${theirs} ms"
/usr/bin/python3 -c "print('ratio %.2f' % ($ours / max($theirs, 1)))"
