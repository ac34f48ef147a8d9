#!/usr/bin/env bash
# Builds netbaler_<version>_<arch>.deb from the tree with dpkg-buildpackage, in a copy of
# the tree under build-deb/ (the tree itself is left as it is), and puts the package at
# the top of the tree. The version is the one of the project line of CMakeLists.txt, which
# also becomes the package's changelog entry.
#   tools/make-deb.sh
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(netbaler VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
  echo "make-deb: no version in the project line of CMakeLists.txt" >&2
  exit 1
fi
work=build-deb
source="$work/netbaler-$version"
rm -rf "$work"
mkdir -p "$source"
# The files of the tree as git sees them: tracked, and new ones not ignored.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
    tar --null -T - -cf - | tar -xf - -C "$source"
else
  tar --exclude='./build' --exclude='./build-*' -cf - . | tar -xf - -C "$source"
fi

# The changelog: one entry for this version, dated by the last commit (so two builds of one
# commit give the same package).
when=$(git log -1 --format=%cD 2>/dev/null || date -R)
cat >"$source/debian/changelog" <<CHANGELOG
netbaler ($version) unstable; urgency=medium

  * NETBALER $version, packaged from the tree.

 -- NETBALER Developers <netbaler@example.org>  $when
CHANGELOG

(cd "$source" && dpkg-buildpackage -b -us -uc)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
cp "$work/netbaler_${version}_${arch}.deb" .
echo "make-deb: netbaler_${version}_${arch}.deb"
