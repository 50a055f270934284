# Shared by scripts/run and scripts/test: Debian packages and the build.
# Quiet when everything is already there.

TORVA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TORVA_BUILD=${TORVA_BUILD:-$TORVA_ROOT/build}

TORVA_PACKAGES=(
  cmake ninja-build g++ pkg-config ccache mold
  zlib1g-dev libpng-dev libpugixml-dev libfreetype-dev libgif-dev libsdl2-dev
  fonts-wine fonts-dejavu-core
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-pyvisa-py lxi-tools
  clang libclang-rt-14-dev
  libtirpc-dev rpcbind libssl-dev
)

torva_install_packages() {
  local missing=()
  for p in "${TORVA_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  if ! $sudo apt-get install -y -q "${missing[@]}" >/tmp/torva-apt.log 2>&1; then
    $sudo apt-get update -q >>/tmp/torva-apt.log 2>&1
    $sudo apt-get install -y -q "${missing[@]}" >>/tmp/torva-apt.log 2>&1 || {
      cat /tmp/torva-apt.log
      echo "Package installation failed" >&2
      return 1
    }
  fi
}

# Configures (once) and builds everything. CI's two cores get unity batches.
torva_build() {
  if [ ! -f "$TORVA_BUILD/build.ninja" ]; then
    cmake -S "$TORVA_ROOT" -B "$TORVA_BUILD" -G Ninja \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8 >"$TORVA_BUILD/configure.log" 2>&1 || {
      cat "$TORVA_BUILD/configure.log"
      return 1
    }
  fi
  cmake --build "$TORVA_BUILD" -- --quiet
}
