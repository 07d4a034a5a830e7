#!/usr/bin/env bash
# Makes the private Wine prefix the Windows suite runs lorvanta.exe in, once; later runs reuse it.
#   tools/wine-prefix.sh <prefix-dir>
set -euo pipefail
prefix=${1:?usage: wine-prefix.sh <prefix-dir>}
command -v wine >/dev/null || { echo "wine-prefix: the wine command is missing: install the Debian package wine (tools/setup.sh does)" >&2; exit 1; }
[ -f "$prefix/system.reg" ] && exit 0
mkdir -p "$(dirname "$prefix")"
echo "wine-prefix: making the Wine prefix $prefix (once, tens of seconds)" >&2
# No display: Wine must not try to open windows while it sets the prefix up.
env -u DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || true
wineserver_bin=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
WINEPREFIX="$prefix" "$wineserver_bin" -w 2>/dev/null || true
[ -f "$prefix/system.reg" ] || { echo "wine-prefix: wineboot did not make $prefix" >&2; exit 1; }
