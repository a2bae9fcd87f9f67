#!/usr/bin/env bash
# Folivex on a real X display (Xvfb), driven with xdotool as a user would:
#   1. an AES-256 scan: a wrong password, then the right one typed into the
#      password dialog; the check dialog opens; "Übernehmen" writes the output;
#   2. the same scan, the password dialog left with Escape: no message box,
#      the program stays;
#   3. a scan with its check dialog open, then "Beenden": the program ends;
#   4. the check dialog is a window of the main window's (WM_TRANSIENT_FOR)
#      and stays shown above it after a click into the page (a screenshot);
#   5. with the source to be removed: the scan changed while its check dialog
#      is open (another PDF copied over it, shortened, rewritten in place with
#      the same length), then "Übernehmen": the message box names the file
#      (its text selected and copied, read with xclip), nothing is written and
#      the scan stays as it is now; unchanged, the output takes its place;
#   6. an earlier output of the same name: "Übernehmen" asks whether to
#      replace it; Return keeps it (nothing written), "Ersetzen" (Alt+E)
#      replaces it with the output.
# Usage: gui_flow.sh SOURCE_DIR BINARY_DIR (exit 77: no Xvfb, xauth or xdotool)
set -euo pipefail
src="$1" bin="$2"
for tool in Xvfb xdotool xauth xclip; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
# In the sanitizer tree: what the system's D-Bus library keeps is not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$src/tests/folivex/lsan-gui.supp"

work="$(mktemp -d "$bin/gui-flow.XXXXXX")"
folivex_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$folivex_pid" ] && kill "$folivex_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# An X server of its own: Xvfb chooses a free display and names it on the
# pipe once it listens; only clients with its cookie connect.
cookie="$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')"
export XAUTHORITY="$work/Xauthority"
xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
mkfifo "$work/display"
Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>"$work/xvfb.err" &
xvfb_pid=$!
number=""
read -r number <"$work/display" || true
if [ -z "$number" ]; then
  echo "FAIL: Xvfb named no display" >&2
  cat "$work/xvfb.err" >&2
  exit 1
fi
xauth -q -f "$XAUTHORITY" add ":$number" . "$cookie"
export DISPLAY=":$number"
fail() {
  echo "FAIL: $*" >&2
  import -window root "$bin/gui-flow-failure.png" 2>/dev/null && echo "screen: $bin/gui-flow-failure.png" >&2
  [ -f "$work/folivex.err" ] && sed 's/^/  folivex: /' "$work/folivex.err" >&2
  exit 1
}
mkdir -p -m 0700 "$work/home" "$work/run" "$work/src"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/run" LC_ALL=C.UTF-8
fixtures="$bin/folivex-fixtures"
/usr/bin/python3 "$src/tests/folivex/make_folivex_fixtures.py" "$fixtures"
cp "$fixtures/grey.pdf" "$fixtures/grey_aes256.pdf" "$work/src/"
"$bin/app/folivex/folivex_run_data" "$work/data"
"$bin/app/folivex/folivex_run_data" "$work/data-delete" --delete-source 1

# The first window whose name matches, within 30 s.
wait_window() {
  local id
  id="$(timeout 30 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1)" || true
  [ -n "$id" ] || fail "no window \"$1\" appeared"
  echo "$id"
}
# Clicks at a point given relative to a window's top left corner.
click_in() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --sync $((X + $2)) $((Y + $3)) click 1
}
# Types a text and Return into a window.
type_into() {
  xdotool windowfocus --sync "$1"
  xdotool type --delay 20 "$2"
  xdotool key Return
}
start() {
  "$bin/app/Folivex" "${2:-$work/data}" "File=$1" >"$work/folivex.out" 2>"$work/folivex.err" &
  folivex_pid=$!
}
# Waits until Folivex has ended (within 20 s) and checks its status.
ended() {
  local i
  for i in $(seq 1 200); do
    kill -0 "$folivex_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$folivex_pid" 2>/dev/null && fail "$1: Folivex is still running"
  local status=0
  wait "$folivex_pid" || status=$?
  folivex_pid=""
  [ "$status" -eq 0 ] || fail "$1: Folivex ended with status $status"
}
quit() {
  # "Beenden", the first button of the toolbar; the main window raised
  # first, since a check dialog as tall as the screen may lie over it.
  local main
  main="$(wait_window '^Orvo PDF Viewer$')"
  xdotool windowraise "$main"
  click_in "$main" 30 15
  ended "$1"
}

# 1. The encrypted scan, checked.
start "$work/src/grey_aes256.pdf"
dialog="$(wait_window '^Enter Password$')"
type_into "$dialog" "falsch"
# The dialog comes back after the wrong password.
for i in $(seq 1 100); do
  again="$(xdotool search --onlyvisible --name '^Enter Password$' 2>/dev/null | head -n 1 || true)"
  [ -n "$again" ] && [ "$again" != "$dialog" ] && break
  sleep 0.1
done
[ -n "$again" ] && [ "$again" != "$dialog" ] || fail "no second password dialog after a wrong password"
type_into "$again" "Lese-1234"
check="$(wait_window '^PDF Prüfung durch')"
eval "$(xdotool getwindowgeometry --shell "$check" | sed 's/^/CHECK_/')"
# "Übernehmen", left of "Abbrechen" at the bottom right.
click_in "$check" $((CHECK_WIDTH - 178)) $((CHECK_HEIGHT - 20))
for i in $(seq 1 300); do
  [ -f "$work/src/grey_aes256_Orvo.pdf" ] && break
  sleep 0.1
done
[ -f "$work/src/grey_aes256_Orvo.pdf" ] || fail "no output after \"Übernehmen\""
qpdf --check "$work/src/grey_aes256_Orvo.pdf" >/dev/null || fail "qpdf finds the output damaged"
qpdf --show-encryption "$work/src/grey_aes256_Orvo.pdf" | grep -q "File is not encrypted" || fail "the output is encrypted"
quit "after the check"
echo "ok: the encrypted scan was checked after a wrong and the right password"

# 2. The password dialog cancelled: nothing is said, the program stays.
start "$work/src/grey_aes256.pdf"
dialog="$(wait_window '^Enter Password$')"
xdotool windowfocus --sync "$dialog"
xdotool key Escape
sleep 1.5
kill -0 "$folivex_pid" 2>/dev/null || fail "Folivex ended after Cancel"
if xdotool search --onlyvisible --name '^Orvo Folivex$' >/dev/null 2>&1; then fail "a message box appeared after Cancel"; fi
quit "after Cancel"
echo "ok: Cancel in the password dialog ends the load without a message"

# 3. "Beenden" with the check dialog open.
start "$work/src/grey.pdf"
wait_window '^PDF Prüfung durch' >/dev/null
quit "with the check dialog open"
[ ! -f "$work/src/grey_Orvo.pdf" ] || fail "an output was written after \"Beenden\""
echo "ok: \"Beenden\" with the check dialog open ends the program"

# 4. The check dialog belongs to the main window and stays above it.
start "$work/src/grey.pdf"
check="$(wait_window '^PDF Prüfung durch')"
main="$(wait_window '^Orvo PDF Viewer$')"
owner="$(xprop -id "$check" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # //p')"
[ -n "$owner" ] && [ "$((owner))" -eq "$main" ] || fail "the check dialog is not a window of the main window's (WM_TRANSIENT_FOR: ${owner:-none})"
eval "$(xdotool getwindowgeometry --shell "$main" | sed 's/^/MAIN_/')"
click_in "$main" $((MAIN_WIDTH / 2)) $((MAIN_HEIGHT - 60))
sleep 0.5
xdotool search --onlyvisible --name '^PDF Prüfung durch' >/dev/null 2>&1 || fail "the check dialog went after a click into the page"
# Stacking order as xwininfo lists it, top to bottom: the dialog above the main window.
order="$(xwininfo -root -children | awk '/^ +0x/ {print $1}')"
main_at="$(echo "$order" | grep -n -i "^$(printf '0x%x' "$main")$" | cut -d: -f1 || true)"
check_at="$(echo "$order" | grep -n -i "^$(printf '0x%x' "$check")$" | cut -d: -f1 || true)"
if [ -n "$main_at" ] && [ -n "$check_at" ]; then
  [ "$check_at" -lt "$main_at" ] || fail "the check dialog lies below the main window"
fi
import -window root "$bin/gui-flow-check-dialog.png" 2>/dev/null && echo "screen: $bin/gui-flow-check-dialog.png"
quit "with the check dialog over the page"
echo "ok: the check dialog is the main window's and stays above it"

# 5. The scan changed between loading and "Übernehmen".
mkdir -p "$work/changed"
scan="$work/changed/a.pdf"
for change in copy shorten rewrite none; do
  rm -f "$work/changed/"*
  cp "$fixtures/grey.pdf" "$scan"
  start "$scan" "$work/data-delete"
  check="$(wait_window '^PDF Prüfung durch')"
  case "$change" in
    copy) cp "$fixtures/grey_plain.pdf" "$scan" ;;
    shorten) truncate -s 9000 "$scan" ;;
    rewrite) /usr/bin/python3 -c "import sys; f = open(sys.argv[1], 'r+b'); f.seek(4000); b = f.read(64); f.seek(4000); f.write(bytes(x ^ 0x55 for x in b))" "$scan" ;;
  esac
  before="$(sha256sum <"$scan")"
  eval "$(xdotool getwindowgeometry --shell "$check" | sed 's/^/CHECK_/')"
  click_in "$check" $((CHECK_WIDTH - 178)) $((CHECK_HEIGHT - 20))
  if [ "$change" = none ]; then
    for i in $(seq 1 300); do
      [ "$(sha256sum <"$scan")" != "$before" ] && break
      sleep 0.1
    done
    [ "$(sha256sum <"$scan")" != "$before" ] || fail "the unchanged scan was not replaced by its output"
    [ "$(ls "$work/changed")" = "a.pdf" ] || fail "files after the unchanged check: $(ls "$work/changed" | tr '\n' ' ')"
    qpdf --check "$scan" >/dev/null || fail "qpdf finds the output in the scan's place damaged"
    quit "after the unchanged scan"
    echo "ok: an unchanged scan is written in its place"
    continue
  fi
  box="$(wait_window '^Orvo Folivex$')"
  expected="Die Datei \"$scan\" wurde verändert, seit sie geöffnet wurde"
  said=""
  for i in $(seq 1 50); do
    # A click into the text, all of it selected and copied.
    click_in "$box" 40 20
    xdotool key ctrl+a ctrl+c
    said="$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)"
    case "$said" in *"$expected"*) break ;; esac
    sleep 0.1
  done
  case "$said" in *"$expected"*) ;; *) fail "$change: the message does not name the changed file: ${said:-nothing copied}" ;; esac
  xdotool windowfocus --sync "$box" key Return
  [ "$(ls "$work/changed")" = "a.pdf" ] || fail "$change: files after \"Übernehmen\": $(ls "$work/changed" | tr '\n' ' ')"
  [ "$(sha256sum <"$scan")" = "$before" ] || fail "$change: the scan was replaced"
  if pdfsig "$scan" 2>/dev/null | grep -q "Signature #1"; then fail "$change: the scan was signed"; fi
  quit "after the changed scan ($change)"
  echo "ok: a scan changed before \"Übernehmen\" ($change) is neither written nor removed"
done

# 6. An earlier output of the same name, kept, then replaced.
mkdir -p "$work/exists"
cp "$fixtures/grey.pdf" "$work/exists/grey.pdf"
printf 'earlier output\n' >"$work/exists/grey_Orvo.pdf"
earlier="$(sha256sum <"$work/exists/grey_Orvo.pdf")"
for answer in keep replace; do
  start "$work/exists/grey.pdf"
  check="$(wait_window '^PDF Prüfung durch')"
  eval "$(xdotool getwindowgeometry --shell "$check" | sed 's/^/CHECK_/')"
  click_in "$check" $((CHECK_WIDTH - 178)) $((CHECK_HEIGHT - 20))
  box="$(wait_window '^Orvo Folivex$')"
  expected="Die Ausgabedatei „$work/exists/grey_Orvo.pdf“ gibt es schon."
  said=""
  # The question's icon stands at the left: the text begins beside it.
  eval "$(xdotool getwindowgeometry --shell "$box" | sed 's/^/BOX_/')"
  for i in $(seq 1 50); do
    click_in "$box" $((BOX_WIDTH / 2)) 20
    xdotool key ctrl+a ctrl+c
    said="$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)"
    case "$said" in *"$expected"*) break ;; esac
    sleep 0.1
  done
  case "$said" in *"$expected"*"ersetzt werden?"*) ;; *) fail "$answer: the question does not name the earlier output: ${said:-nothing copied}" ;; esac
  if [ "$answer" = keep ]; then
    xdotool windowfocus --sync "$box" key Return
    for i in $(seq 1 50); do
      xdotool search --onlyvisible --name '^Orvo Folivex$' >/dev/null 2>&1 || break
      sleep 0.1
    done
    [ "$(sha256sum <"$work/exists/grey_Orvo.pdf")" = "$earlier" ] || fail "Return replaced the earlier output"
    [ "$(ls -A "$work/exists" | tr '\n' ' ')" = "grey.pdf grey_Orvo.pdf " ] || fail "files after keeping: $(ls -A "$work/exists" | tr '\n' ' ')"
    quit "after keeping the earlier output"
    echo "ok: an earlier output of the same name is kept by Return"
  else
    xdotool windowfocus --sync "$box" key alt+e
    for i in $(seq 1 300); do
      [ "$(sha256sum <"$work/exists/grey_Orvo.pdf")" != "$earlier" ] && break
      sleep 0.1
    done
    [ "$(sha256sum <"$work/exists/grey_Orvo.pdf")" != "$earlier" ] || fail "\"Ersetzen\" did not replace the earlier output"
    qpdf --check "$work/exists/grey_Orvo.pdf" >/dev/null || fail "qpdf finds the replacing output damaged"
    pdfinfo "$work/exists/grey_Orvo.pdf" 2>/dev/null | grep -q "^Pages: *2$" || fail "the replacing output is not the scan's two pages"
    [ "$(ls -A "$work/exists" | tr '\n' ' ')" = "grey.pdf grey_Orvo.pdf " ] || fail "files after replacing: $(ls -A "$work/exists" | tr '\n' ' ')"
    quit "after replacing the earlier output"
    echo "ok: an earlier output of the same name is replaced by \"Ersetzen\""
  fi
done
