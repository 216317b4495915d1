#!/usr/bin/env bash
# Builds the Debian package of the administration tool:
#   build/corvane-admin_<version>_<arch>.deb
# from the debian/ directory, with dpkg-buildpackage, on a copy of the
# source tree in build/package/ (dpkg-buildpackage writes its results beside
# the tree it builds, and its build directories into it). The copy holds the
# files git knows or would add, so uncommitted changes are packaged too.
# Installs what building needs when it is missing (install-deps.sh package).
# Prints the package's path as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh package

version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
deb=build/corvane-admin_${version}_${arch}.deb
stage=build/package

rm -rf "$stage"
mkdir -p "$stage/src"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [[ -e $f ]] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -xf - -C "$stage/src"

echo "== dpkg-buildpackage in $stage/src"
(cd "$stage/src" &&
  DEB_BUILD_OPTIONS="parallel=$(nproc 2>/dev/null || echo 2) ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -b -us -uc >../dpkg-buildpackage.log 2>&1) || {
  tail -40 "$stage/dpkg-buildpackage.log" >&2
  echo "package.sh: dpkg-buildpackage failed; the whole log is $stage/dpkg-buildpackage.log" >&2
  exit 1
}
mv "$stage/corvane-admin_${version}_${arch}.deb" "$deb"
echo "$deb"
