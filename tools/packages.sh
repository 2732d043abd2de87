# Debian packages the project needs, and an idempotent, quiet installer for them. Sourced by the tools.

linux_packages=(cmake make g++ pkg-config python3 googletest libgtest-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good libx11-dev libxtst-dev xvfb xdotool imagemagick
  sway wtype grim python3-gi gir1.2-gtk-3.0)
windows_packages=(g++-mingw-w64-x86-64-posix wine64 wine)
checks_packages=(clang libclang-rt-14-dev strace)
# The frameworks of the examples (examples/), which the tests run too.
example_packages=(python3-fastapi python3-uvicorn python3-multipart python3-websockets python3-django)

# Installs whichever of the named packages are missing; does nothing when all are there.
install_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}
