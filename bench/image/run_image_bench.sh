#!/bin/sh
# Times JPEG scan decoding: `pdfprobe image` of a 300-dpi A4 grey and colour
# scan beside `djpeg -pnm` of the same JPEG data, at full size and for display
# at 96 dpi (794 x 1123; libjpeg reduces by 1/2 there, the default factory
# does the rest) beside `djpeg -scale 1/4`. Best of five rounds each; checks
# that the full-size rows are djpeg's; prints both ratios.
# usage: run_image_bench.sh PDFPROBE WORKDIR
set -e
probe="$1"
work="$2"
mkdir -p "$work"
for tool in cjpeg djpeg img2pdf pdfimages; do
  command -v "$tool" >/dev/null || { echo "$tool missing"; exit 1; }
done
if [ ! -s "$work/colour.pdf" ]; then
  /usr/bin/python3 - "$work" <<'PY'
import random, sys
w, h = 2480, 3508
rng = random.Random(5)
row = bytearray()
out = bytearray(b"P6\n%d %d\n255\n" % (w, h))
for y in range(h):
    line = bytearray(w * 3)
    band = (y // 40) % 2
    for x in range(0, w, 4):
        v = 235 if band or (x // 300) % 3 else 40 + (x * 7 + y * 3) % 120
        n = rng.randrange(16)
        r, g, b = min(255, v + n), min(255, v + n // 2), min(255, v - 5 + n if v > 5 else 0)
        line[x * 3:x * 3 + 12] = bytes((r, g, b)) * 4
    out += line
open(sys.argv[1] + "/scan.ppm", "wb").write(out)
PY
  cjpeg -quality 85 -outfile "$work/colour.jpg" "$work/scan.ppm"
  cjpeg -quality 85 -grayscale -outfile "$work/grey.jpg" "$work/scan.ppm"
  img2pdf "$work/colour.jpg" -o "$work/colour.pdf"
  img2pdf "$work/grey.jpg" -o "$work/grey.pdf"
  printf 'P5\n8 8\n255\n%64s' '' > "$work/tiny.pgm"
  cjpeg -grayscale -outfile "$work/tiny.jpg" "$work/tiny.pgm"
  img2pdf "$work/tiny.jpg" -o "$work/tiny.pdf"
fi
object() { pdfimages -list "$1" | awk 'NR == 3 { print $11 }'; }
best_ms() {
  best=""
  for round in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}
# The probe's own start (libraries, opening the file) on an 8 x 8 image.
startup=$(best_ms "$probe" image "$work/tiny.pdf" "$(object "$work/tiny.pdf")")
echo "pdfprobe start-up on an 8 x 8 image: ${startup} ms"
for kind in grey colour; do
  n=$(object "$work/$kind.pdf")
  # The full-size rows must be djpeg's (PAM header aside).
  "$probe" image "$work/$kind.pdf" "$n" | sed '1,/^ENDHDR$/d' > "$work/$kind.ours"
  djpeg -pnm "$work/$kind.jpg" | tail -c "$(wc -c < "$work/$kind.ours")" > "$work/$kind.theirs"
  cmp -s "$work/$kind.ours" "$work/$kind.theirs" || { echo "$kind: rows differ from djpeg"; exit 1; }
  ours=$(best_ms "$probe" image "$work/$kind.pdf" "$n")
  theirs=$(best_ms djpeg -pnm "$work/$kind.jpg")
  ours96=$(best_ms "$probe" image "$work/$kind.pdf" "$n" --size 794x1123)
  theirs96=$(best_ms djpeg -scale 1/4 -pnm "$work/$kind.jpg")
  echo "$kind A4 300 dpi: pdfprobe image ${ours} ms, djpeg -pnm ${theirs} ms;" \
       "96 dpi: pdfprobe --size 794x1123 ${ours96} ms, djpeg -scale 1/4 ${theirs96} ms"
  /usr/bin/python3 -c "print('$kind ratio full %.2f, display %.2f; without the start-up full %.2f, display %.2f' % ($ours / max($theirs, 1), $ours96 / max($theirs96, 1), ($ours - $startup) / max($theirs, 1), ($ours96 - $startup) / max($theirs96, 1)))"
done
