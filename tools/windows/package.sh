#!/bin/bash
# Makes the Windows packages from the cross-built client:
#   package.sh SOURCE_DIR QT_WIN_PREFIX vorlesk.exe vorlesk.ico VERSION BUILD_DIR
# BUILD_DIR/dist/vorlesk        the program folder as installed
# BUILD_DIR/vorlesk-VERSION-windows.zip      the same folder, portable
# BUILD_DIR/vorlesk-setup-VERSION.exe        the per-user installer (NSIS)
set -euo pipefail
src=$1 qt=$2 exe=$3 ico=$4 version=$5 build=$6
dist=$build/dist/vorlesk
rm -rf "$build/dist"
bash "$src/tools/windows/deploy.sh" "$qt" "$dist" "$exe"
cp -f "$ico" "$dist/vorlesk.ico"
mkdir -p "$dist/doc/fonts"
cp -f "$src/resources/font/OFL.txt" "$src/resources/font/README" "$dist/doc/fonts/"
for guide in "$src"/docs/guide.*.md; do [ -f "$guide" ] && cp -f "$guide" "$dist/doc/"; done

zip_file=$build/vorlesk-$version-windows.zip
rm -f "$zip_file"
(cd "$build/dist" && zip -q -r -9 -X "$zip_file" vorlesk)

fast=()
[ -n "${VORLESK_NSIS_FAST:-}" ] && fast=(-DFAST)
makensis -V2 -INPUTCHARSET UTF8 "${fast[@]}" -DVERSION="$version" -DDIST="$dist" \
  -DOUTFILE="$build/vorlesk-setup-$version.exe" "$src/packaging/windows/vorlesk.nsi"
ls -l "$zip_file" "$build/vorlesk-setup-$version.exe"
