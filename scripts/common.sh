# Shared by scripts/run and scripts/test: install what is missing, configure and build.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${DRAVO_BUILD_DIR:-$ROOT/build}

DRAVO_PACKAGES=(g++ cmake ninja-build ccache lld pkg-config libgtest-dev libgmock-dev
  libluajit-5.1-dev libsoci-dev libboost-dev libmariadb-dev libsqlite3-dev zlib1g-dev liblz4-dev lz4
  libyaml-cpp-dev nlohmann-json3-dev libcpp-httplib-dev libssl-dev libsodium-dev
  mariadb-server mariadb-client python3-lz4 git clang-format
  libwebkit2gtk-4.1-dev libvte-2.91-dev xvfb xauth x11-apps xdotool imagemagick fonts-wqy-microhei nodejs)

install_packages() {
  local missing=()
  for p in "${DRAVO_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

build_all() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$BUILD_DIR" -j "$(nproc)"
}

# A sanitizer build ($1: address or thread) of the server, its tools and the test programs, in folder $2.
# Warnings stay warnings there: the instrumentation makes g++ 12 report overflows and uninitialised values
# inside the standard library's headers that are not there; the plain build keeps them errors.
build_sanitized() {
  cmake -S "$ROOT" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVO_BUILD_LAUNCHER=OFF \
    -DDRAVO_SANITIZE="$1" -DDRAVO_WERROR=OFF >/dev/null
  cmake --build "$2" -j "$(nproc)"
}
