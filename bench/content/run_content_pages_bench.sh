#!/bin/sh
# Times three hard pages beside pdftoppm in one run: `pdfprobe render PAGE`
# against `pdftoppm -r 72` on an inline image with 280 KB of "EI" candidates,
# a page of 2,400 "Tf" of a font written directly in the resources, and a
# page of sixteen 34,862 x 4,332 1-bit soft masks over 2 x 2 images (made by
# make_content_pages.py). Targets: ratios of 2.0 or less for the first two,
# 1.0 or less for the masks; recognising the masks page's images (in one
# process, bench_content_images) 0.1 s or less. A blank page shows what the
# start of each program costs (most of the first two rows' time). Each row
# gives the best elapsed and the best processor time of RUNS runs, to the
# millisecond.
#
# usage: run_content_pages_bench.sh PDFPROBE BENCH_CONTENT_IMAGES WORKDIR [RUNS]
set -eu
probe=$1
images=$2
work=$3
runs=${4:-3}
mkdir -p "$work"
/usr/bin/python3 "$(dirname "$0")/make_content_pages.py" "$work"

# Most of these runs take a few hundredths: times to the millisecond.
precise=1
. "$(dirname "$0")/../bench_timing.sh"

ratio() {
  if [ "$(echo "$2 > 0" | bc)" = 1 ]; then echo "scale=3; $1 / $2" | bc; else echo "-"; fi
}

# Elapsed and processor time of each page (best of $runs), their ratios, and
# the ratios of what each program spends beyond its own blank page (the
# page's work without the start).
for name in blank ei-candidates direct-fonts soft-masks; do
  file="$work/$name.pdf"
  ours=$(best "$probe" render "$file" 1 -o "$work/$name-ours.png")
  theirs=$(best pdftoppm -r 72 -png -singlefile "$file" "$work/$name-pdftoppm")
  printf '%-14s pdfprobe render %s s   pdftoppm -r 72 %s s   ratio %s' "$name" "$(e "$ours")" "$(e "$theirs")" \
    "$(ratio "$(e "$ours")" "$(e "$theirs")")"
  if [ "$name" = blank ]; then
    ours_start=$ours
    theirs_start=$theirs
  else
    printf '   beyond the start %s' \
      "$(ratio "$(echo "$(e "$ours") - $(e "$ours_start")" | bc)" "$(echo "$(e "$theirs") - $(e "$theirs_start")" | bc)")"
  fi
  echo
  printf '%-14s   processor time %s s   %s s   ratio %s' "" "$(p "$ours")" "$(p "$theirs")" \
    "$(ratio "$(p "$ours")" "$(p "$theirs")")"
  if [ "$name" != blank ]; then
    printf '   beyond the start %s' \
      "$(ratio "$(echo "$(p "$ours") - $(p "$ours_start")" | bc)" "$(echo "$(p "$theirs") - $(p "$theirs_start")" | bc)")"
  fi
  echo
done
"$images" "$work/soft-masks.pdf" 1
