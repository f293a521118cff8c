#!/usr/bin/env bash
# Installs ONNX Runtime (CPU, Linux x64) into <third_party>/onnxruntime/{include,lib}.
# Idempotent: does nothing when the pinned version is already there.
#
# The library comes from the Maven Central JAR com.microsoft.onnxruntime:onnxruntime (its
# ai/onnxruntime/native/linux-x64/ folder). The C/C++ headers come from Debian's
# libonnxruntime-dev package of the same upstream version (the Android AAR that also carries
# them is not served by the registry mirror reachable here). Both downloads are checked
# against pinned SHA-256 digests.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <third_party dir>" >&2
  exit 2
fi

ORT_VERSION=1.21.0
JAR_URL="https://repo1.maven.org/maven2/com/microsoft/onnxruntime/onnxruntime/${ORT_VERSION}/onnxruntime-${ORT_VERSION}.jar"
JAR_SHA256=5b57b8c6303303f8d8cbed7f787f31611718b746ab2fa45c888c9df153f1b3c2
DEB_URL="http://deb.debian.org/debian/pool/main/o/onnxruntime/libonnxruntime-dev_${ORT_VERSION}+dfsg-1_amd64.deb"
DEB_SHA256=14f7d959d5deacbcf1504830d4189f91fc67382b399ed9ae9d3aa9c4050ced08

mkdir -p "$1"
third_party="$(cd "$1" && pwd)"
dest="$third_party/onnxruntime"
stamp="$dest/VERSION"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$ORT_VERSION" ] \
   && [ -f "$dest/include/onnxruntime_cxx_api.h" ] && [ -e "$dest/lib/libonnxruntime.so" ]; then
  echo "onnxruntime: ${ORT_VERSION} already installed in $dest"
  exit 0
fi

for tool in curl unzip sha256sum dpkg-deb tar; do
  command -v "$tool" >/dev/null || { echo "onnxruntime: '$tool' is needed" >&2; exit 1; }
done

work="$(mktemp -d "$third_party/.onnxruntime.XXXXXX")"
trap 'rm -rf "$work"' EXIT

fetch() {  # url file sha256
  echo "onnxruntime: downloading $(basename "$2")"
  curl -fsSL --retry 3 --connect-timeout 30 -o "$work/$2" "$1"
  echo "$3  $work/$2" | sha256sum -c --quiet - || { echo "onnxruntime: checksum mismatch for $2" >&2; exit 1; }
}

fetch "$JAR_URL" ort.jar "$JAR_SHA256"
fetch "$DEB_URL" ort-dev.deb "$DEB_SHA256"

mkdir -p "$work/new/include" "$work/new/lib" "$work/deb"
unzip -q -p "$work/ort.jar" ai/onnxruntime/native/linux-x64/libonnxruntime.so \
  > "$work/new/lib/libonnxruntime.so.${ORT_VERSION}"
ln -s "libonnxruntime.so.${ORT_VERSION}" "$work/new/lib/libonnxruntime.so.1"
ln -s "libonnxruntime.so.1" "$work/new/lib/libonnxruntime.so"
dpkg-deb --fsys-tarfile "$work/ort-dev.deb" | tar -x -C "$work/deb" ./usr/include/onnxruntime
cp -R "$work/deb/usr/include/onnxruntime/." "$work/new/include/"
echo "$ORT_VERSION" > "$work/new/VERSION"

[ -s "$work/new/lib/libonnxruntime.so.${ORT_VERSION}" ] || { echo "onnxruntime: library missing in the JAR" >&2; exit 1; }
[ -f "$work/new/include/onnxruntime_cxx_api.h" ] || { echo "onnxruntime: headers missing in the package" >&2; exit 1; }

rm -rf "$dest"
mv "$work/new" "$dest"
echo "onnxruntime: ${ORT_VERSION} installed in $dest"
