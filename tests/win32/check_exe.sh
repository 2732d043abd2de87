#!/usr/bin/env bash
# Checks what Lumenfold.exe is made of: a PE32+ x64 program for the Windows GUI subsystem (no console),
# with no resource section (no icon, manifest or version information), importing only Windows' own DLLs.
set -euo pipefail
exe=$1
headers=$(x86_64-w64-mingw32-objdump -p "$exe")
sections=$(x86_64-w64-mingw32-objdump -h "$exe")
failed=0
check() { if ! eval "$2"; then echo "FAILED: $1"; failed=1; else echo "ok: $1"; fi; }
check "PE32+ (x64)" 'grep -qE "^Magic[[:space:]]+020b" <<<"$headers"'
check "Windows GUI subsystem" 'grep -qE "^Subsystem[[:space:]]+00000002" <<<"$headers"'
check "no resource section" '! grep -q "\.rsrc" <<<"$sections"'
imports=$(grep -oE "DLL Name: .*" <<<"$headers" | sed "s/DLL Name: //" | tr "[:upper:]" "[:lower:]" | sort -u)
echo "imports: $(tr '\n' ' ' <<<"$imports")"
system_dlls="advapi32.dll kernel32.dll msvcrt.dll ole32.dll shell32.dll shlwapi.dll user32.dll ws2_32.dll"
for dll in $imports; do
  check "$dll is a Windows system DLL" 'grep -qw "$dll" <<<"$system_dlls"'
done
exit $failed
