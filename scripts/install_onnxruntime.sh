#!/usr/bin/env bash
# Installs ONNX Runtime (CPU, Linux x64) into <third_party>/onnxruntime/{include,lib}.
# Idempotent: does nothing when the pinned version is already there.
#
# Everything is fetched by package name through the ordinary clients, never from a web address:
# - the library from the npm package onnxruntime-node (`npm pack`, its
#   bin/napi-v3/linux/x64/libonnxruntime.so.<version>);
# - the C/C++ headers from Debian's libonnxruntime-dev of the stable suite
#   (`apt-get download` through a temporary source list made from this machine's own Debian
#   source with the suite that carries that version; the system's apt state is left alone and
#   the archive signature is still checked).
# Both are checked against pinned SHA-256 digests. The headers may be older than the library:
# they ask the library for their own API version, which every later library still serves. The
# library is the newer one for its speed (its convolution kernels take about a tenth less time
# on the recogniser than 1.21's).
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <third_party dir>" >&2
  exit 2
fi

ORT_VERSION=1.30.0
NPM_PACKAGE="onnxruntime-node@${ORT_VERSION}"
LIB_IN_PACKAGE="package/bin/napi-v6/linux/x64/libonnxruntime.so.1"
LIB_SHA256=ffb75a925ba05e47b235bb66e3e3911714a80b328a9c9425539feb204aa32a23
HEADERS_VERSION=1.21.0
DEB_PACKAGE="libonnxruntime-dev=${HEADERS_VERSION}+dfsg-1"
DEB_SUITE=trixie
DEB_SHA256=14f7d959d5deacbcf1504830d4189f91fc67382b399ed9ae9d3aa9c4050ced08

mkdir -p "$1"
third_party="$(cd "$1" && pwd)"
dest="$third_party/onnxruntime"
stamp="$dest/VERSION"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$ORT_VERSION onnxruntime-node" ] \
   && [ -f "$dest/include/onnxruntime_cxx_api.h" ] && [ -e "$dest/lib/libonnxruntime.so" ]; then
  echo "onnxruntime: ${ORT_VERSION} already installed in $dest"
  exit 0
fi

for tool in npm apt-get sha256sum dpkg-deb tar; do
  command -v "$tool" >/dev/null || { echo "onnxruntime: '$tool' is needed" >&2; exit 1; }
done

work="$(mktemp -d "$third_party/.onnxruntime.XXXXXX")"
trap 'rm -rf "$work"' EXIT

check() {  # file sha256 what
  echo "$2  $1" | sha256sum -c --quiet - || { echo "onnxruntime: checksum mismatch for $3" >&2; exit 1; }
}

# The machine's own Debian mirror: the first URI of a deb822 source, else of a one-line source.
debian_uri() {
  local f uri=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -qiE '^Suites:.*\b(bookworm|trixie|stable)\b' "$f" || continue
    uri="$(awk 'tolower($1)=="uris:" {print $2; exit}' "$f")"
    [ -n "$uri" ] && break
  done
  if [ -z "$uri" ]; then
    uri="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
      | awk '$1=="deb" { for (i=2;i<=NF;i++) if ($i !~ /^\[/ && $i !~ /\]$/) { print $i; exit } }' \
      | grep -v security | head -n1)"
  fi
  printf '%s' "$uri"
}

echo "onnxruntime: npm pack ${NPM_PACKAGE}"
(cd "$work" && npm pack --silent "$NPM_PACKAGE" >/dev/null)
mkdir -p "$work/npm"
tar -xzf "$work"/onnxruntime-node-*.tgz -C "$work/npm" "$LIB_IN_PACKAGE"
check "$work/npm/$LIB_IN_PACKAGE" "$LIB_SHA256" "libonnxruntime.so.${ORT_VERSION}"

uri="$(debian_uri)"
[ -n "$uri" ] || { echo "onnxruntime: no Debian source configured in /etc/apt" >&2; exit 1; }
echo "onnxruntime: apt-get download ${DEB_PACKAGE} (${DEB_SUITE})"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/parts"
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $DEB_SUITE main" \
  > "$work/apt/sources.list"
apt_opts=(-o "Dir::Etc::sourcelist=$work/apt/sources.list" -o "Dir::Etc::sourceparts=$work/apt/parts"
          -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
          -o APT::Sandbox::User=root)
apt-get "${apt_opts[@]}" update -qq
(cd "$work" && apt-get "${apt_opts[@]}" download -qq "$DEB_PACKAGE")
deb="$(ls "$work"/libonnxruntime-dev_*.deb)"
check "$deb" "$DEB_SHA256" "$(basename "$deb")"

mkdir -p "$work/new/include" "$work/new/lib" "$work/deb"
cp "$work/npm/$LIB_IN_PACKAGE" "$work/new/lib/libonnxruntime.so.${ORT_VERSION}"
ln -s "libonnxruntime.so.${ORT_VERSION}" "$work/new/lib/libonnxruntime.so.1"
ln -s "libonnxruntime.so.1" "$work/new/lib/libonnxruntime.so"
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work/deb" ./usr/include/onnxruntime
cp -R "$work/deb/usr/include/onnxruntime/." "$work/new/include/"
echo "$ORT_VERSION onnxruntime-node" > "$work/new/VERSION"

[ -f "$work/new/include/onnxruntime_cxx_api.h" ] || { echo "onnxruntime: headers missing in the package" >&2; exit 1; }

rm -rf "$dest"
mv "$work/new" "$dest"
echo "onnxruntime: ${ORT_VERSION} installed in $dest"
