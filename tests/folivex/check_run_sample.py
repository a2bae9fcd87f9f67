#!/usr/bin/python3
"""The README's sample run on a built tree: `scripts/run-sample --tree BUILD`
ends with the signature's verdict and the transfer note, and the note
attached to the signed output holds the values of the scan protocol that the
sample scan embeds (read back with pikepdf).

Usage: check_run_sample.py SOURCE_DIR BUILD_DIR
"""
import subprocess
import sys

import pikepdf

source, build = sys.argv[1], sys.argv[2]
run = subprocess.run(["bash", f"{source}/scripts/run-sample", "--tree", build],
                     capture_output=True, text=True, timeout=240)
print(run.stdout)
print(run.stderr, file=sys.stderr)
if run.returncode != 0:
    sys.exit(f"run-sample ended with status {run.returncode}")
if "Signature Validation: Signature is Valid." not in run.stdout:
    sys.exit("run-sample printed no valid signature verdict")

with pikepdf.open(f"{build}/sample-run/scans/scan_Orvo.pdf") as pdf:
    files = pdf.attachments
    if list(files.keys()) != ["Transfervermerk.txt"]:
        sys.exit(f"attachments of the output: {list(files.keys())}")
    note = files["Transfervermerk.txt"].get_file().read_bytes().decode("utf-8-sig")

# What the protocol says: the scanner, its session and its removed blank page.
expected = [
    "Scanner: Musterscanner 2000",
    "Scandurchläufe: 1",
    "Erfasste Scanseiten: 3",
    "Entfernte Leerseiten: 1",
    "Scanbericht Sitzung: Scansitzung: SAMPLE-0815.",
    "Scanbericht Erfasst: Erfasst: 3 Scanseiten in 1 Scandurchlauf; 1 Leerseite entfernt.",
]
lines = note.splitlines()
missing = [line for line in expected if line not in lines]
if missing:
    sys.exit("the transfer note lacks: " + "; ".join(missing) + "\n" + note)
if "  Scanner: Musterscanner 2000" not in run.stdout:
    sys.exit("run-sample did not print the transfer note")
print("check_run_sample: the note holds the sample protocol's values")
