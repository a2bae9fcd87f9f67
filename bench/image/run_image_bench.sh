#!/bin/sh
# Times the JPEG row pipeline beside djpeg on a 300-dpi A4 grey and colour
# scan: the rows at full size and for display at 96 dpi (794 x 1123, which
# libjpeg decodes at 1/2, 1240 x 1754, before the resampler takes it to the
# wanted size). Checks first that the full-size rows are djpeg's. The
# figures and the goal line come from image_bench_times.py; a second probe
# (another build) is timed beside the first.
# usage: run_image_bench.sh PDFPROBE WORKDIR [ROUNDS [OTHER_PDFPROBE]]
set -e
probe="$1"
work="$2"
rounds="${3:-9}"
mkdir -p "$work"
for tool in cjpeg djpeg img2pdf pdfimages; do
  command -v "$tool" >/dev/null || { echo "$tool missing"; exit 1; }
done
if [ ! -s "$work/tiny.pdf" ]; then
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
for kind in grey colour; do
  n=$(object "$work/$kind.pdf")
  echo "$n" > "$work/$kind.object"
  # The full-size rows must be djpeg's (PAM header aside).
  "$probe" image "$work/$kind.pdf" "$n" | sed '1,/^ENDHDR$/d' > "$work/$kind.ours"
  djpeg -pnm "$work/$kind.jpg" | tail -c "$(wc -c < "$work/$kind.ours")" > "$work/$kind.theirs"
  cmp -s "$work/$kind.ours" "$work/$kind.theirs" || { echo "$kind: rows differ from djpeg"; exit 1; }
done
echo "object tiny $(object "$work/tiny.pdf")" > "$work/objects"
for kind in grey colour; do echo "object $kind $(cat "$work/$kind.object")" >> "$work/objects"; done
exec /usr/bin/python3 "$(dirname "$0")/image_bench_times.py" "$probe" "$work" "$rounds" ${4:+"$4"}
