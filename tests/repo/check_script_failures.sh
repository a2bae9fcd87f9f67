#!/usr/bin/env bash
# What scripts/install-deps and scripts/run-sample say when installing fails,
# with stand-ins for id, sudo, dpkg-query and apt-get on a PATH of their own:
# a user who is not root and has no sudo, a package install that fails for
# want of disk space, a failed update of the package lists.
# Usage: check_script_failures.sh SOURCE_DIR
set -uo pipefail
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fake="$work/bin"
mkdir -p "$fake"
for tool in bash grep mktemp tail sed sort rm cat dirname tr od; do
  ln -s "$(command -v "$tool")" "$fake/$tool"
done
# Not root; no package installed; the German locale there.
printf '#!/bin/sh\n[ "$1" = -u ] && echo 1000 || echo uid=1000\n' > "$fake/id"
printf '#!/bin/sh\nexit 1\n' > "$fake/dpkg-query"
printf '#!/bin/sh\necho de_DE.utf8\n' > "$fake/locale"
chmod +x "$fake"/*
failures=0
expect() {  # expect NAME STATUS OUTPUT TEXT...
  local name="$1" status="$2" out="$3"
  shift 3
  if [ "$status" -eq 0 ]; then
    echo "FAIL: $name: ended with status 0"
    failures=$((failures + 1))
  fi
  for text in "$@"; do
    if ! grep -qF -- "$text" <<< "$out"; then
      echo "FAIL: $name: no \"$text\" in:"
      sed 's/^/  /' <<< "$out"
      failures=$((failures + 1))
    fi
  done
}

out="$(PATH="$fake" /bin/bash "$src/scripts/install-deps" run 2>&1)"
expect "no sudo" $? "$out" "this user is not root, and sudo is not installed" "run 'bash scripts/install-deps run' as root"

out="$(PATH="$fake" /bin/bash "$src/scripts/run-sample" 2>&1)"
expect "run-sample without sudo" $? "$out" "run-sample: [1/4] installing" "sudo is not installed" \
  "run-sample: stage 1 of 4 failed" "install the packages of 'bash scripts/install-deps --list run'"

printf '#!/bin/sh\nexec "$@"\n' > "$fake/sudo"
cat > "$fake/apt-get" <<'EOF'
#!/bin/sh
[ "$1" = update ] && { echo "Reading package lists..."; exit 0; }
echo "Need to get 412 MB of archives."
echo "E: You don't have enough free space in /var/cache/apt/archives/." >&2
exit 100
EOF
chmod +x "$fake/sudo" "$fake/apt-get"
out="$(PATH="$fake" /bin/bash "$src/scripts/install-deps" 2>&1)"
expect "full disk" $? "$out" "install-deps: [2/2] installing" "apt-get install failed; apt-get said:" \
  "E: You don't have enough free space in /var/cache/apt/archives/." "the disk is full"

cat > "$fake/apt-get" <<'EOF'
#!/bin/sh
echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4711 (apt-get)" >&2
exit 100
EOF
out="$(PATH="$fake" /bin/bash "$src/scripts/install-deps" run 2>&1)"
expect "failed update" $? "$out" "install-deps: [1/2] updating the package lists" "apt-get update failed; apt-get said:" \
  "E: Could not get lock /var/lib/apt/lists/lock."

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "4 cases as expected"
