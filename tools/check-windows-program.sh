#!/usr/bin/env bash
# Checks the built Windows program's PE headers: it imports only system DLLs
# that the program needs (never the web view loader or the Steam library,
# which are loaded at run time from beside the executable, and no C++ run-time
# DLL, which is linked statically), and its resources hold icon group 1, the
# version record and the manifest.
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
