#!/bin/sh
# Times Flate decoding of one large stream by bench_filters and by
# zlib-flate -uncompress (plain zlib), best of five runs each; then, as whole
# commands, `pdfprobe stream` of a file holding one 90 MB Flate stream beside
# `zlib-flate -uncompress` of that stream's bytes. The target is a ratio of at
# most 0.6 for both.
# usage: run_flate_bench.sh BENCH_FILTERS WORKDIR [PDFPROBE]
set -e
bench="$1"
work="$2"
probe="${3:-}"
mkdir -p "$work"
data="$work/flate-large.zlib"
if [ ! -s "$data" ]; then
  /usr/bin/python3 - "$data" <<'PY'
import random, sys, zlib
random.seed(1)
words = b"stream endstream obj endobj BT /F1 12 Tf 72 712 Td (Orvo) Tj ET q 1 0 0 1 cm Q "
blocks = [bytes(words[(j * 7 + random.randrange(3)) % len(words)] for j in range(4096)) for _ in range(256)]
parts = []
for i in range(48 * 1024):
    parts.append(random.randbytes(4096) if i % 4 == 3 else random.choice(blocks))
open(sys.argv[1], "wb").write(zlib.compress(b"".join(parts)))
PY
fi
ours=$("$bench" --time "$data" 5 | cut -d' ' -f1)
best=""
for run in 1 2 3 4 5; do
  start=$(date +%s%N)
  zlib-flate -uncompress < "$data" > /dev/null
  end=$(date +%s%N)
  ms=$(( (end - start) / 1000000 ))
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
echo "Flate decoding of $(wc -c < "$data") bytes: bench_filters ${ours} ms, zlib-flate -uncompress ${best} ms"
/usr/bin/python3 -c "print('ratio %.2f' % ($ours / max($best, 1)))"

[ -n "$probe" ] || exit 0
# One stream of 90 MiB decoded data (the same mixture), without /DL.
pdf="$work/flate-90mb.pdf"
raw="$work/flate-90mb.zlib"
if [ ! -s "$pdf" ]; then
  /usr/bin/python3 - "$pdf" "$raw" <<'PY'
import random, sys, zlib
random.seed(1)
words = b"stream endstream obj endobj BT /F1 12 Tf 72 712 Td (Orvo) Tj ET q 1 0 0 1 cm Q "
blocks = [bytes(words[(j * 7 + random.randrange(3)) % len(words)] for j in range(4096)) for _ in range(256)]
parts = [random.randbytes(4096) if i % 4 == 3 else random.choice(blocks) for i in range(90 * 256)]
data = zlib.compress(b"".join(parts))
open(sys.argv[2], "wb").write(data)
pdf = bytearray(b"%PDF-1.4\n")
offsets = []
for n, body in ((1, b"<< /Type /Catalog /Pages 2 0 R >>"), (2, b"<< /Type /Pages /Kids [] /Count 0 >>"),
                (3, b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream")):
    offsets.append(len(pdf))
    pdf.extend(b"%d 0 obj\n" % n + body + b"\nendobj\n")
xref = len(pdf)
pdf.extend(b"xref\n0 4\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets))
pdf.extend(b"trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref)
open(sys.argv[1], "wb").write(pdf)
PY
fi
best_ms() {
  b=""
  for run in 1 2 3 4 5 6 7; do
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$b" ] || [ "$ms" -lt "$b" ]; then b=$ms; fi
  done
  echo "$b"
}
ours=$(best_ms "$probe" stream "$pdf" 3)
theirs=$(best_ms sh -c "zlib-flate -uncompress < '$raw'")
echo "Whole command on $(wc -c < "$pdf") bytes: pdfprobe stream ${ours} ms, zlib-flate -uncompress ${theirs} ms"
/usr/bin/python3 -c "print('ratio %.2f' % ($ours / max($theirs, 1)))"
