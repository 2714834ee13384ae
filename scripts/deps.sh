# Installs the Debian packages the build needs when they are missing. Sourced by run.sh and
# test.sh. As root it runs apt-get itself; otherwise it prints the one line to run and stops.
ENCODER_PACKAGES="cmake g++ make pkg-config qt6-base-dev qt6-svg-dev libqt6svg6 libftdi1-dev libusb-1.0-0-dev libgtest-dev libgmock-dev umockdev libumockdev0 libumockdev-dev libbenchmark-dev fonts-dejavu-core appstream desktop-file-utils lintian dpkg-dev file qt6-translations-l10n libqt6sql6-sqlite libqt6sql6-psql postgresql-15"

ensure_deps() {
  local missing=()
  local p
  for p in $ENCODER_PACKAGES "$@"; do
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
