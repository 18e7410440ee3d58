#!/usr/bin/env bash
# Checks the built Windows program's PE headers: it imports only system DLLs
# that the program needs (never the web view loader or the Steam library,
# which are loaded at run time from beside the executable, and no C++ run-time
# DLL, which is linked statically), imports no function that came after the
# first release of Windows 10 (the loader would refuse the program on the
# older systems that the web view runtime supports: those are looked up at run
# time), and its resources hold icon group 1, the version record and the
# manifest.
# Usage: check-windows-program.sh <objdump> <program.exe>
set -euo pipefail
objdump=$1
exe=$2
headers=$("$objdump" -p "$exe")
failed=0

allowed='^(kernel32|user32|gdi32|shell32|ole32|oleaut32|dwmapi|advapi32|winhttp|bcrypt|crypt32|msvcrt|api-ms-win-crt-[a-z0-9-]+)\.dll$'
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
for dll in $imports; do
  if ! grep -Eq "$allowed" <<<"$dll"; then
    echo "unexpected import: $dll"
    failed=1
  fi
done
for dll in kernel32.dll user32.dll shell32.dll ole32.dll dwmapi.dll; do
  grep -qx "$dll" <<<"$imports" || { echo "missing import: $dll"; failed=1; }
done

# Imported functions as "dll function" lines. In user32 every name with a
# mixed-case "Dpi" (GetDpiForWindow, SetProcessDpiAwarenessContext,
# SystemParametersInfoForDpi, ...) came with Windows 10 1607 or later; the
# older DPI functions spell it "DPI".
functions=$(awk '
  /^[[:space:]]*DLL Name: / { dll = tolower($3); next }
  dll != "" && NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print dll, $3 }
' <<<"$headers")
[ -n "$functions" ] || { echo "no imported functions found"; failed=1; }
late=$(grep -E '^user32\.dll [A-Za-z]*Dpi|^kernel32\.dll (Set|Get)ThreadDescription$' <<<"$functions" || true)
if [ -n "$late" ]; then
  while read -r dll function; do echo "imports a function newer than Windows 10's first release: $dll $function"; done <<<"$late"
  failed=1
fi

# Resource types at the directory's first level, each with its first id.
resources=$(awk '
  /^[0-9a-f]+   Entry: ID: / { type = $4; sub(/,$/, "", type); next }
  /^[0-9a-f]+     Entry: ID: / && type != "" { id = $4; sub(/,$/, "", id); print type, id; type = "" }
' <<<"$headers")
for want in "0x00000e 0x000001:icon group 1" "0x000010 0x000001:version record" "0x000018 0x000001:manifest"; do
  grep -qx "${want%%:*}" <<<"$resources" || { echo "missing resource: ${want#*:}"; failed=1; }
done

[ "$failed" -eq 0 ] && echo "imports: $(tr '\n' ' ' <<<"$imports")"
exit "$failed"
