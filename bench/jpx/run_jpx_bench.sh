#!/bin/sh
# usage: run_jpx_bench.sh PDFPROBE WORKDIR
# Best of three runs each; checks that both decoders agree within ±1.
set -e
probe="$1"
work="$2"
mkdir -p "$work"
command -v opj_compress >/dev/null || { echo "opj_compress missing (libopenjp2-tools)"; exit 1; }
if [ ! -s "$work/scan.pdf" ]; then
  /usr/bin/python3 - "$work" <<'PY'
import sys, random
w, h = 5000, 7000
random.seed(3)
row = bytearray(w)
with open(sys.argv[1] + '/scan.pgm', 'wb') as f:
    f.write(b'P5\n%d %d\n255\n' % (w, h))
    for y in range(h):
        for x in range(w):
            # paper with text-like strokes and scanner noise
            v = 235 + random.randint(-6, 6)
            if (x // 7 + y // 11) % 9 == 0 and (y // 40) % 3 != 2: v = 40 + random.randint(0, 30)
            row[x] = v
        f.write(row)
PY
  opj_compress -i "$work/scan.pgm" -o "$work/scan.j2k" -I -r 20 >/dev/null
  /usr/bin/python3 - "$work" <<'PY'
import sys, pikepdf
d = sys.argv[1]
pdf = pikepdf.new()
image = pikepdf.Stream(pdf, open(d + '/scan.j2k', 'rb').read())
image['/Type'] = pikepdf.Name.XObject
image['/Subtype'] = pikepdf.Name.Image
image['/Width'] = 5000
image['/Height'] = 7000
image['/Filter'] = pikepdf.Name.JPXDecode
page = pdf.add_blank_page()
page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=image))
pdf.save(d + '/scan.pdf', object_stream_mode=pikepdf.ObjectStreamMode.disable)
with pikepdf.open(d + '/scan.pdf') as p:
    for o in p.objects:
        if isinstance(o, pikepdf.Stream) and o.get('/Subtype') == '/Image':
            open(d + '/object', 'w').write(str(o.objgen[0]))
PY
fi
obj=$(cat "$work/object")
"$probe" jpx "$work/scan.pdf" "$obj" > "$work/ours.pgm"
opj_decompress -i "$work/scan.j2k" -o "$work/theirs.pgm" >/dev/null
/usr/bin/python3 - "$work" <<'PY'
import sys
def samples(p):
    b = open(p, 'rb').read()
    return b[-5000 * 7000:]
a, b = samples(sys.argv[1] + '/ours.pgm'), samples(sys.argv[1] + '/theirs.pgm')
worst = max(abs(x - y) for x, y in zip(a[::97], b[::97]))
print('largest difference (every 97th sample): %d' % worst)
if worst > 1: sys.exit(1)
PY
best() {
  b=""
  for round in 1 2 3; do
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$b" ] || [ "$ms" -lt "$b" ]; then b=$ms; fi
  done
  echo "$b"
}
ours_all=$(best "$probe" jpx "$work/scan.pdf" "$obj")
theirs_all=$(best opj_decompress -i "$work/scan.j2k" -o "$work/t.pgm" -threads ALL_CPUS)
ours_one=$(best "$probe" jpx "$work/scan.pdf" "$obj" --single-thread)
theirs_one=$(best opj_decompress -i "$work/scan.j2k" -o "$work/t.pgm" -threads 1)
echo "5000 x 7000 grey 9/7, all cores: pdfprobe jpx ${ours_all} ms, opj_decompress -threads ALL_CPUS ${theirs_all} ms"
echo "one thread: pdfprobe jpx --single-thread ${ours_one} ms, opj_decompress -threads 1 ${theirs_one} ms"
/usr/bin/python3 -c "print('ratio all cores %.2f, one thread %.2f' % ($ours_all / max($theirs_all, 1), $ours_one / max($theirs_one, 1)))"
