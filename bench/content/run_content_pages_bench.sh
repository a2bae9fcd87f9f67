#!/bin/sh
# Times three hard pages beside pdftoppm in one run: `pdfprobe render PAGE`
# against `pdftoppm -r 72` on an inline image with 280 KB of "EI" candidates,
# a page of 2,400 "Tf" of a font written directly in the resources, and a
# page of sixteen 34,862 x 4,332 1-bit soft masks over 2 x 2 images (made by
# make_content_pages.py). Targets: ratios of 2.0 or less for the first two,
# 1.0 or less for the masks; recognising the masks page's images (in one
# process, bench_content_images) 0.1 s or less. A blank page shows what the
# start of each program costs (most of the first two rows' time).
#
# usage: run_content_pages_bench.sh PDFPROBE BENCH_CONTENT_IMAGES WORKDIR [RUNS]
set -eu
probe=$1
images=$2
work=$3
runs=${4:-3}
mkdir -p "$work"
/usr/bin/python3 "$(dirname "$0")/make_content_pages.py" "$work"

. "$(dirname "$0")/../bench_timing.sh"

# After the ratio of the whole runs, the ratio of what each spends beyond
# its own blank page (the page's work without the start).
for name in blank ei-candidates direct-fonts soft-masks; do
  file="$work/$name.pdf"
  ours=$(best_elapsed "$probe" render "$file" 1 -o "$work/$name-ours.png")
  theirs=$(best_elapsed pdftoppm -r 72 -png -singlefile "$file" "$work/$name-pdftoppm")
  printf '%-14s pdfprobe render %s s   pdftoppm -r 72 %s s' "$name" "$ours" "$theirs"
  if [ "$(echo "$theirs > 0" | bc)" = 1 ]; then
    printf '   ratio %s' "$(echo "scale=3; $ours / $theirs" | bc)"
  fi
  if [ "$name" = blank ]; then
    ours_start=$ours
    theirs_start=$theirs
  elif [ "$(echo "$theirs > $theirs_start" | bc)" = 1 ]; then
    printf '   beyond the start %s' "$(echo "scale=3; ($ours - $ours_start) / ($theirs - $theirs_start)" | bc)"
  fi
  echo
done
"$images" "$work/soft-masks.pdf" 1
