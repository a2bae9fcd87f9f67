#!/bin/sh
# Times the PDF/A-3b output of a 20-page 300-dpi grey scan (A4, JPEG pages
# made by ImageMagick and img2pdf, with a protocol attached by qpdf):
# `pdfprobe pdfa` beside `gs -dPDFA=3` (pdfwrite with a grey output intent)
# and `qpdf IN OUT`, best of RUNS each. The targets: at most 0.25 of
# ghostscript's time and at most qpdf's.
#
# usage: run_pdfa_bench.sh PDFPROBE WORKDIR [RUNS]
set -eu
probe=$1
work=$2
runs=${3:-3}
mkdir -p "$work"
scan="$work/scan-20-pages.pdf"
icc="$(cd "$(dirname "$probe")" && pwd)/ICC/gray.icc"
if [ ! -s "$scan" ]; then
  convert -size 2480x3508 gradient:white-gray70 -attenuate 0.4 +noise Gaussian -colorspace Gray \
    -density 300 -units PixelsPerInch -quality 80 "$work/page.jpg"
  set --
  i=0
  while [ "$i" -lt 20 ]; do set -- "$@" "$work/page.jpg"; i=$((i + 1)); done
  img2pdf "$@" -o "$work/plain.pdf"
  printf '<?xml version="1.0"?><TarnovelScanprotokoll Version="1"/>\n' > "$work/scan.xml"
  qpdf "$work/plain.pdf" --add-attachment "$work/scan.xml" --key=scan.xml -- "$scan"
fi
printf 'Geprueft\r\n' > "$work/note.txt"
cat > "$work/pdfa_intent.ps" <<PS
%!
/ICCProfile ($icc) def
[/_objdef {icc_PDFA} /type /stream /OBJ pdfmark
[{icc_PDFA} <</N 1>> /PUT pdfmark
[{icc_PDFA} ICCProfile (r) file /PUT pdfmark
[/_objdef {OutputIntent_PDFA} /type /dict /OBJ pdfmark
[{OutputIntent_PDFA} << /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile {icc_PDFA}
  /OutputConditionIdentifier (gray) >> /PUT pdfmark
[{Catalog} <</OutputIntents [ {OutputIntent_PDFA} ]>> /PUT pdfmark
PS

# Each run starts without the outputs of the last.
bench_before_run() { rm -f "$work"/out-*.pdf; }
. "$(dirname "$0")/../bench_timing.sh"

echo "file: $scan ($(qpdf --show-npages "$scan") pages, $(wc -c < "$scan") bytes)"
ours=$(best "$probe" pdfa "$scan" "$work/out-probe.pdf" --note="$work/note.txt")
gs=$(best gs -dPDFA=3 -dBATCH -dNOPAUSE -dQUIET --permit-file-read="$icc" -sDEVICE=pdfwrite -sColorConversionStrategy=Gray \
  -sProcessColorModel=DeviceGray -dPDFACompatibilityPolicy=1 -sOutputFile="$work/out-gs.pdf" "$work/pdfa_intent.ps" "$scan")
qp=$(best qpdf "$scan" "$work/out-qpdf.pdf")
# The output of pdfprobe pdfa is fsynced before its rename (QSaveFile); the
# others are not, so the processor time is given beside the elapsed time.
for v in ours gs qp; do
  eval "set -- \$$v"
  eval "${v}_e=$1 ${v}_c=$2"
done
echo "pdfprobe pdfa:  ${ours_e} s elapsed, ${ours_c} s processor"
echo "gs -dPDFA=3:    ${gs_e} s elapsed, ${gs_c} s processor"
echo "qpdf IN OUT:    ${qp_e} s elapsed, ${qp_c} s processor"
ratio() { if [ "$(echo "$2 > 0" | bc)" = 1 ]; then echo "scale=3; $1 / $2" | bc; else echo "-"; fi; }
echo "ratio pdfa/gs:   $(ratio "$ours_e" "$gs_e") elapsed, $(ratio "$ours_c" "$gs_c") processor"
echo "ratio pdfa/qpdf: $(ratio "$ours_e" "$qp_e") elapsed, $(ratio "$ours_c" "$qp_c") processor"
