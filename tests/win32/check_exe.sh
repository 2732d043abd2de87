#!/usr/bin/env bash
# Checks what Lumenfold.exe is made of: a PE32+ x64 program for the Windows GUI subsystem (no console), with no
# resource section (no icon, manifest or version information), importing only Windows' own DLLs, and from
# USER32 nothing newer than Windows 8.1, so that it starts on every Windows the WebView2 runtime supports. The
# functions newer than Windows 8.1 are those that MinGW-w64's windows.h declares for Windows 10 and not for
# Windows 8.1.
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
system_dlls="advapi32.dll gdi32.dll iphlpapi.dll kernel32.dll msvcrt.dll ole32.dll shell32.dll shlwapi.dll user32.dll ws2_32.dll"
for dll in $imports; do
  check "$dll is a Windows system DLL" 'grep -qw "$dll" <<<"$system_dlls"'
done

declared_for() {
  echo '#include <windows.h>' | x86_64-w64-mingw32-gcc -E -P -DWINVER="$1" -D_WIN32_WINNT="$1" -x c - |
    grep -oE '\b[A-Za-z_][A-Za-z0-9_]*[[:space:]]*\(' | sed -E 's/[[:space:]]*\($//' | sort -u
}
windows_10_only=$(comm -13 <(declared_for 0x0603) <(declared_for 0x0A00))
user32_imports=$(awk '/DLL Name: USER32/ { inside = 1; next } /DLL Name:/ { inside = 0 } inside && NF >= 3 && $2 ~ /^[0-9]+$/ && $3 ~ /^[A-Za-z_]/ { print $3 }' <<<"$headers" | sort -u)
echo "USER32 functions: $(tr '\n' ' ' <<<"$user32_imports")"
too_new=$(comm -12 <(echo "$windows_10_only") <(echo "$user32_imports"))
check "USER32 imports nothing newer than Windows 8.1${too_new:+ (imports $(tr '\n' ' ' <<<"$too_new"))}" \
  '[ -z "$too_new" ] && [ -n "$user32_imports" ] && [ -n "$windows_10_only" ]'
exit $failed
