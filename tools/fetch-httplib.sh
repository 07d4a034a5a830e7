#!/usr/bin/env bash
# Puts the header-only cpp-httplib 0.11.4 into a cache folder, taken from Debian's source package
# (the original single header with Debian's patches applied), so that both builds share one
# verified copy and repeated builds never fetch again.
#   tools/fetch-httplib.sh <cache-dir>     → <cache-dir>/cpp-httplib-0.11.4/{httplib.h,LICENSE}
#
# apt runs on a private configuration: the machine's own archives (its deb lines turned into
# deb-src lines), private lists and cache, so the system's apt state is never touched. apt checks
# the downloaded source against the archive's signed index.
set -euo pipefail

version=0.11.4
cache=${1:?usage: fetch-httplib.sh <cache-dir>}
dest="$cache/cpp-httplib-$version"
[ -f "$dest/httplib.h" ] && [ -f "$dest/LICENSE" ] && exit 0

mkdir -p "$cache"
work=$(mktemp -d "$cache/.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sources.list.d" "$work/preferences.d" "$work/lists/partial" "$work/cache/archives/partial"

# deb822 files: every stanza that offers binary packages gets a source twin.
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed -E 's/^Types:.*$/Types: deb-src/' "$f" >"$work/sources.list.d/$(basename "$f")"
done
# One-line files: "deb [opts] uri suite comps" becomes "deb-src [opts] uri suite comps".
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" >"$work/sources.list.d/$(basename "$f")"
done

apt_opts=(
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$work/sources.list.d"
  -o "Dir::Etc::Preferences=/dev/null"
  -o "Dir::Etc::PreferencesParts=$work/preferences.d"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work/cache"
  -o "APT::Sandbox::User=$(id -un)"
  -o "Acquire::Languages=none"
  -qq
)
echo "Fetching cpp-httplib $version from Debian's source archive" >&2
apt-get "${apt_opts[@]}" update >&2
(cd "$work" && apt-get "${apt_opts[@]}" source --download-only "cpp-httplib" >&2)

dsc=$(ls "$work"/cpp-httplib_"$version"+*.dsc 2>/dev/null | head -n 1 || true)
if [ -z "$dsc" ]; then
  echo "fetch-httplib: the archive does not offer cpp-httplib $version:" >&2
  ls "$work" >&2
  exit 1
fi

# Unpack with Debian's patches (security fixes) applied.
if command -v dpkg-source >/dev/null; then
  # It cannot check the maintainer's signature without Debian's keyring (apt already checked the
  # files against the signed index), so its warning about that is only shown on failure.
  (cd "$work" && dpkg-source -x "$(basename "$dsc")" src >"$work/unpack.log" 2>&1) || {
    cat "$work/unpack.log" >&2
    exit 1
  }
else
  mkdir -p "$work/src"
  tar -xf "$work"/cpp-httplib_"$version"*.orig.tar.* -C "$work/src" --strip-components=1
  tar -xf "$work"/cpp-httplib_"$version"*.debian.tar.* -C "$work/src"
  if [ -f "$work/src/debian/patches/series" ]; then
    grep -vE '^[[:space:]]*(#|$)' "$work/src/debian/patches/series" | while read -r p _; do
      patch -d "$work/src" -p1 -s <"$work/src/debian/patches/$p"
    done
  fi
fi

grep -q "#define CPPHTTPLIB_VERSION \"$version\"" "$work/src/httplib.h" || {
  echo "fetch-httplib: unpacked header is not version $version" >&2
  exit 1
}
mkdir -p "$work/out"
cp "$work/src/httplib.h" "$work/src/LICENSE" "$work/out/"
# Another build may have finished first; either copy is the same.
mv -T "$work/out" "$dest" 2>/dev/null || [ -f "$dest/httplib.h" ]
