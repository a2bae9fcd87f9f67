# Timing helpers the benchmark scripts source. They read $runs (how many
# runs of each command) and $work (a folder for the time record); a script
# may define bench_before_run, which then runs before every timed run, and
# set precise=1 for times to the millisecond (bench_time.py) instead of the
# hundredths /usr/bin/time gives (for commands of a few hundredths).

# The folder of these helpers (the scripts that source them live one below).
: "${bench_dir:=$(dirname "$0")/..}"

# "ELAPSED CPU": the best elapsed time of $runs runs of the command, and the
# best processor time (user + system).
best() {
  b=""
  c=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    if command -v bench_before_run >/dev/null 2>&1; then bench_before_run; fi
    if [ "${precise:-0}" = 1 ]; then
      /usr/bin/python3 "$bench_dir/bench_time.py" "$@" >"$work/time.txt" 2>/dev/null || true
      t=$(tail -1 "$work/time.txt" | cut -d" " -f1)
      u=$(tail -1 "$work/time.txt" | cut -d" " -f2)
    else
      /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" >/dev/null 2>&1 || true
      t=$(tail -1 "$work/time.txt" | cut -d" " -f1)
      u=$(tail -1 "$work/time.txt" | awk '{print $2 + $3}')
    fi
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    if [ -z "$c" ] || [ "$(echo "$u < $c" | bc)" = 1 ]; then c=$u; fi
    i=$((i + 1))
  done
  echo "$b $c"
}

# The elapsed and the processor part of what best printed.
e() { echo "$1" | cut -d" " -f1; }
p() { echo "$1" | cut -d" " -f2; }

# The best elapsed time alone.
best_elapsed() { e "$(best "$@")"; }
