#!/bin/sh
# Restores the database from the recovery folder at the operator program's exit.
#   restoreDB.sh <recovery folder> <database folder> [<process id to wait for>]
# Waits until the program has ended, copies the recovery folder's regular files into a
# sibling of the database folder and swaps it in, so a failure leaves the database as it was.
set -eu
if [ $# -lt 2 ]; then
  echo "usage: restoreDB.sh <recovery folder> <database folder> [<process id>]" >&2
  exit 2
fi
recovery=$1
database=$2
pid=${3:-}

if [ ! -f "$recovery/objects.dat" ] || [ -L "$recovery/objects.dat" ]; then
  echo "restoreDB: no database in $recovery" >&2
  exit 1
fi

if [ -n "$pid" ]; then
  while kill -0 "$pid" 2>/dev/null; do sleep 0.2; done
fi

parent=$(dirname -- "$database")
name=$(basename -- "$database")
staged=$(mktemp -d "$parent/.$name.restore.XXXXXX")
trap 'rm -rf -- "$staged"' EXIT
for f in "$recovery"/* "$recovery"/.[!.]*; do
  [ -f "$f" ] && [ ! -L "$f" ] || continue
  cp -p -- "$f" "$staged/"
done
chmod 0755 "$staged"

old="$parent/.$name.old.$$"
if [ -e "$database" ]; then
  mv -- "$database" "$old"
fi
if ! mv -- "$staged" "$database"; then
  [ -e "$old" ] && mv -- "$old" "$database"
  echo "restoreDB: could not put the restored database in place" >&2
  exit 1
fi
trap - EXIT
rm -rf -- "$old"
echo "restoreDB: database restored from $recovery"
