#!/usr/bin/env bash
# Makes ombrix-windows-x64.zip from a Windows build folder and checks it: every DLL the
# program imports (objdump -p) is either in the archive or one of Windows' own.
# Usage: scripts/package-windows.sh [WINDOWS_BUILD_DIR]   (default: build-windows)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-windows}" && pwd)"
stage="$build/package/Ombrix"
zip_file="$build/ombrix-windows-x64.zip"

fail() {
  echo "package-windows: $*" >&2
  exit 1
}

rm -rf "$build/package" "$zip_file"
cmake --install "$build" --prefix "$stage" >/dev/null
# MinGW's runtime DLLs, should the program ever be linked against them: shipped beside it.
sysroot_bin=(/usr/lib/gcc/x86_64-w64-mingw32/*-posix /usr/x86_64-w64-mingw32/lib)
imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
for dll in $(imports "$stage/ombrix-recorder.exe"); do
  for folder in "${sysroot_bin[@]}"; do
    [[ -f "$folder/$dll" ]] && cp "$folder/$dll" "$stage/"
  done
done

# Windows' own DLLs, present on every Windows 10 and later.
system_dlls=" kernel32.dll user32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll ws2_32.dll
  crypt32.dll bcrypt.dll secur32.dll msvcrt.dll ntdll.dll psapi.dll shlwapi.dll iphlpapi.dll
  wldap32.dll normaliz.dll userenv.dll gdi32.dll comdlg32.dll rpcrt4.dll "
system_dlls=" $(echo $system_dlls) "  # one space between names, for the match below
(cd "$build/package" && zip -qr "$zip_file" Ombrix)
listing="$(unzip -Z1 "$zip_file")"
for dll in $(imports "$stage/ombrix-recorder.exe" | tr '[:upper:]' '[:lower:]'); do
  if [[ "$system_dlls" == *" $dll "* ]]; then
    echo "package-windows: $dll — Windows' own"
  elif grep -qix "Ombrix/$dll" <<<"$listing"; then
    echo "package-windows: $dll — in the archive"
  else
    fail "the program imports $dll, which is neither in the archive nor one of Windows' own"
  fi
done
grep -qx 'Ombrix/ombrix-recorder.exe' <<<"$listing" || fail "no program in the archive"
grep -qx 'Ombrix/README-Windows.txt' <<<"$listing" || fail "no readme in the archive"
echo "package-windows: $zip_file ($(du -h "$zip_file" | cut -f1))"
