# Installs the Debian packages a script needs when they are missing. Sourced by run.sh, test.sh
# and the CI scripts. As root it runs apt-get itself; otherwise it prints the one line to run
# and stops.

# What building and starting the tool needs (./run.sh): the compiler and CMake, Qt (the SVG
# module and the font render the window's pictures while building), libftdi1, Qt's own
# translations, the record stores' drivers and Qt Charts (the Line view, the calibration chart;
# its CMake package needs Qt OpenGL's, which Debian's qt6-charts-dev does not pull in).
ENCODER_RUN_PACKAGES="cmake g++ make pkg-config qt6-base-dev qt6-svg-dev libqt6svg6 libftdi1-dev libusb-1.0-0-dev libsqlite3-dev libpq-dev fonts-dejavu-core qt6-translations-l10n libqt6sql6-sqlite libqt6sql6-psql qt6-charts-dev libqt6opengl6-dev libqt6charts6"
# What the tests add (./test.sh): GoogleTest, umockdev for the real USB stack, Google Benchmark,
# the package's checks (AppStream, desktop entry, lintian, dpkg-shlibdeps, file) and the
# PostgreSQL server the record tests start, openssl for their TLS server's certificates and the
# sqlite3 client the record bench compares with; ccache, so the test builds of a fresh clone
# (CI builds the tree three times) reuse what an earlier clone compiled; sigrok-cli with its
# decoders (libsigrokdecode4) to judge the VCD of the simulated lines.
ENCODER_TEST_PACKAGES="libgtest-dev libgmock-dev umockdev libumockdev0 libumockdev-dev libbenchmark-dev appstream desktop-file-utils lintian dpkg-dev file postgresql-15 openssl sqlite3 ccache sigrok-cli libsigrokdecode4"
ENCODER_PACKAGES="$ENCODER_RUN_PACKAGES $ENCODER_TEST_PACKAGES"

ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Run:"
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Everything, for the tests; further packages may follow as arguments.
ensure_deps() {
  ensure_packages $ENCODER_PACKAGES "$@"
}

# Only what the tool needs to be built and run.
ensure_run_deps() {
  ensure_packages $ENCODER_RUN_PACKAGES
}

# use_ccache: when ccache is installed, ENCODER_LAUNCHER holds the CMake arguments that compile
# through it. Paths are taken relative to the tree and the build folder's own path is left out of
# the hash, so a clone in another folder (CI's) reuses what an earlier clone compiled.
ENCODER_LAUNCHER=()
use_ccache() {
  command -v ccache >/dev/null || return 0
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
  ENCODER_LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}
