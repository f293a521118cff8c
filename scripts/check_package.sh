#!/usr/bin/env bash
# Checks a built Debian package as a user's machine would meet it:
# - lintian reports no error;
# - the program, unpacked into an empty folder with `dpkg-deb -x`, reads the amounts of the sample
#   batch and writes its PDF, while every file it opens lies outside the source and build trees
#   (strace), so nothing of this checkout is needed once the package is made.
# Usage: scripts/check_package.sh build/velmora_<version>_amd64.deb   (run after
# `cmake --build build --target package`; needs lintian and strace)
set -euo pipefail

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 <velmora_…_amd64.deb>" >&2
  exit 2
fi
deb="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
for tool in lintian strace dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "check_package: '$tool' is needed" >&2; exit 1; }
done

echo "== lintian"
lintian --fail-on error --info "$deb"

work="$(mktemp -d /tmp/velmora-package.XXXXXX)"
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
cp -R "$here/examples" "$work/examples"
rm -rf "$work/examples/_out"
mkdir -p "$work/home"

# The trees this package was made from: the checkout and the third_party/ it used (possibly a link).
trees=("$here")
third_party="$(readlink -f "$here/third_party" 2>/dev/null || true)"
if [ -n "$third_party" ] && [ "${third_party#"$here"/}" = "$third_party" ]; then trees+=("$third_party"); fi
# As root, the run sees those trees as empty folders (a private mount namespace), so a file it still
# wanted from them would be missing, not merely noticed.
hide=()
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
  mounts=""
  for tree in "${trees[@]}"; do mounts+="mount -t tmpfs velmora-hidden '$tree' && "; done
  hide=(unshare -m --propagation private sh -c "${mounts}exec \"\$@\"" sh)
fi

echo "== the unpacked program on a copy of examples/ (hidden: ${trees[*]})"
# Only the package's own files and the system's: a bare environment, the copy as working folder.
(cd "$work" && env -i HOME="$work/home" PATH=/usr/bin:/bin LANG=C.UTF-8 "${hide[@]}" \
   strace -f -qq -e trace=openat,execve -o "$work/trace" \
   "$work/root/usr/bin/velmora" --cli --src examples --out "$work/out") | tee "$work/log"

status=0
if grep -q $'\r' "$work/log"; then
  echo "check_package: a carriage return in captured output" >&2; status=1
fi
total="$(grep -o '本批合计：[-0-9.]* 元' "$work/log" || true)"
if [ -z "$total" ] || [ "$total" = "本批合计：0.00 元" ]; then
  echo "check_package: no amounts read (${total:-no total line})" >&2; status=1
fi
if ! ls "$work"/out/*/*.pdf >/dev/null 2>&1; then
  echo "check_package: no PDF written" >&2; status=1
fi
for tree in "${trees[@]}"; do
  if grep -qF "\"$tree/" "$work/trace"; then
    echo "check_package: the program looked into $tree:" >&2
    grep -F "\"$tree/" "$work/trace" | head -n 5 >&2
    status=1
  fi
done
echo "== $(grep -c 'openat(' "$work/trace" || true) files opened, none under ${trees[*]}; ONNX Runtime and the models from:"
grep -E 'libonnxruntime|\.onnx"' "$work/trace" | grep -v ENOENT | grep -o '"[^"]*"' | sort -u || true
exit $status
