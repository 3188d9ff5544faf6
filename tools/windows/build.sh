#!/bin/bash
# The Windows cross-build (make windows):
#   build.sh SOURCE_DIR BUILD_DIR SHARED_WINDOWS_DIR JOBS [TARGET...]
# Unpacks the ready Qt for Windows (never rebuilt here: it took over an hour)
# into BUILD_DIR/qt5-win once, configures BUILD_DIR/app with MinGW-w64 and
# builds the targets (default: the zip and the installer).
set -euo pipefail
src=$(cd "$1" && pwd) build=$2 shared=$3 jobs=$4; shift 4
targets=("$@"); [ ${#targets[@]} -gt 0 ] || targets=(windows_packages)
tarball=$shared/qt5-mingw64.tar.xz
toolchain=$shared/mingw64-toolchain.cmake
for f in "$tarball" "$toolchain"; do
  [ -f "$f" ] || { echo "windows: $f is missing (the ready Qt for Windows, ../shared/windows)" >&2; exit 2; }
done
command -v x86_64-w64-mingw32-g++-posix >/dev/null || { echo "windows: MinGW-w64 missing (make deps)" >&2; exit 2; }
mkdir -p "$build"
build=$(cd "$build" && pwd)
qt=$build/qt5-win
# Unpacked again only when the tarball changed (its size and time, recorded).
stamp=$(stat -c '%s %Y' "$tarball")
if [ ! -f "$qt/.unpacked" ] || [ "$(cat "$qt/.unpacked")" != "$stamp" ]; then
  rm -rf "$qt"
  tar xf "$tarball" -C "$build"
  echo "$stamp" > "$qt/.unpacked"
fi
# The toolchain file is copied: the shared folder may be read-only.
cp -f "$toolchain" "$build/mingw64-toolchain.cmake"
QT_WIN_PREFIX=$qt cmake -S "$src" -B "$build/app" -DCMAKE_TOOLCHAIN_FILE="$build/mingw64-toolchain.cmake" \
  -DCMAKE_PREFIX_PATH="$qt" -DQT_WIN_PREFIX="$qt" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/app" -j"$jobs" --target "${targets[@]}"
