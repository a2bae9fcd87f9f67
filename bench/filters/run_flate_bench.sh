#!/bin/sh
# Times Flate decoding of one large stream by bench_filters and by
# zlib-flate -uncompress (plain zlib), best of five runs each.
# usage: run_flate_bench.sh BENCH_FILTERS WORKDIR
set -e
bench="$1"
work="$2"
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
