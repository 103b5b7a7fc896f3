#!/usr/bin/env bash
# Runs a command so that nothing beside this clone can be read: in a private
# mount namespace every other entry of the clone's parent folder is covered
# by an empty read-only folder. A test that reaches outside the repository
# (say, data in a sibling folder) then fails here as it would in a clone with
# nothing beside it, instead of passing by accident on a developer machine.
#
# Usage: scripts/within-clone.sh command [args…]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
parent=$(dirname "$root")

case "$parent" in
  / | /tmp | /var/tmp | /root | /home | /srv | /opt | /mnt | /usr | /usr/* | /var)
    # Covering siblings here would hide parts of the system itself.
    echo "within-clone: $root sits directly in $parent; siblings not hidden" >&2
    exec "$@"
    ;;
esac

if [[ $(id -u) != 0 ]] || ! unshare --mount true 2>/dev/null; then
  echo "within-clone: no mount namespace here (needs root); siblings not hidden" >&2
  exec "$@"
fi

# shellcheck disable=SC2016  # expanded by the inner shell
exec unshare --mount bash -c '
  set -euo pipefail
  root=$1 parent=$2; shift 2
  empty=$(mktemp -d)
  chmod 555 "$empty"
  shopt -s dotglob nullglob
  for entry in "$parent"/*; do
    [[ $entry == "$root" ]] && continue
    if [[ -d $entry && ! -L $entry ]]; then
      mount --bind -o ro "$empty" "$entry"
    elif [[ -f $entry ]]; then
      mount --bind -o ro /dev/null "$entry"
    fi
  done
  exec "$@"
' within-clone "$root" "$parent" "$@"
