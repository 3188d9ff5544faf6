#!/bin/bash
# Gathers a Windows program and everything it loads into one folder, as it is
# installed on a student's computer:
#   deploy.sh QT_WIN_PREFIX OUT_DIR program.exe...
# The DLLs are found by following each file's imports through the cross Qt
# and the MinGW runtime; what Windows itself provides is left out.
set -euo pipefail
qt=$1 out=$2; shift 2
search=("$qt/bin" /usr/x86_64-w64-mingw32/lib /usr/lib/gcc/x86_64-w64-mingw32/12-posix)
mkdir -p "$out"/platforms "$out"/imageformats "$out"/printsupport "$out"/styles "$out"/translations

queue=()
for exe in "$@"; do cp -f "$exe" "$out/"; queue+=("$out/$(basename "$exe")"); done
for p in platforms/qwindows platforms/qoffscreen imageformats/qjpeg imageformats/qgif imageformats/qico \
         printsupport/windowsprintersupport styles/qwindowsvistastyle; do
  cp -f "$qt/plugins/$p.dll" "$out/$p.dll"; queue+=("$out/$p.dll")
done
declare -A seen=()
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}; queue=("${queue[@]:1}")
  while read -r dll; do
    key=${dll,,}
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    for dir in "${search[@]}"; do
      if [ -f "$dir/$dll" ]; then
        cp -f "$dir/$dll" "$out/$dll"; queue+=("$out/$dll"); break
      fi
    done   # not found: a DLL of Windows itself
  done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
done

# Qt looks for its plugins and translations beside the program, not in the
# folder the cross Qt was built in.
printf '[Paths]\nPrefix=.\nPlugins=.\nTranslations=translations\n' > "$out/qt.conf"
cp -f /usr/share/qt5/translations/qtbase_ar.qm "$out/translations/"
