#!/usr/bin/env bash
# Builds the server and starts it on the embedded database, data in data/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
data="$root/data"
mkdir -p "$data"
if [ ! -f "$data/VKT.db" ]; then
  cp "$root/build/VKT.db" "$data/VKT.db"
  echo "A fresh database was put in $data/VKT.db"
fi
if [ ! -f "$data/configinfo.ini" ]; then
  printf '[Sys]\r\nDbKind=DB_ACCESS\r\nport=10000\r\n' > "$data/configinfo.ini"
  chmod 600 "$data/configinfo.ini"
fi
if [ -d "$root/PrintTemplate" ] && [ ! -d "$data/PrintTemplate" ]; then
  cp -r "$root/PrintTemplate" "$data/PrintTemplate"
fi
export VKT_HOME="$data"
exec "$root/build/vkt_server"
