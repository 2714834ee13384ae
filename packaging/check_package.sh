#!/bin/sh
# Installs into a staging root and builds the .deb, then checks them as a distribution would:
# the AppStream metainfo and the desktop entry validate, the package holds exactly the files a
# user needs, its dependencies were computed from the binary, its group and udev rule grant
# access as intended (check_access.sh), and lintian finds no error and none of the hardening
# tags the build promises to avoid.
# Usage: check_package.sh BUILD_DIR APP_ID [HARDENING_TAGS]  (tags comma-separated)
set -eu
build=$1
id=$2
hardening=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >"$work/install.log"
# Without the package nothing creates the group: the install says how.
grep -qx '  sudo addgroup --system encoder-setup' "$work/install.log" ||
  { cat "$work/install.log"; echo "cmake --install does not print the command that creates the group"; exit 1; }
share="$work/root/usr/share"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml"
desktop-file-validate "$share/applications/$id.desktop"
echo "metainfo and desktop entry valid"

(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/pkg/*.deb)

dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort >"$work/files"
sort >"$work/expected" <<LIST
./usr/bin/encoder-setup
./usr/lib/encoder-setup/encoder-setup-commands.so
./usr/lib/encoder-setup/encoder-setup-window
./usr/lib/udev/rules.d/60-encoder-setup.rules
./usr/share/applications/$id.desktop
./usr/share/doc/encoder-setup/changelog.Debian.gz
./usr/share/doc/encoder-setup/copyright
./usr/share/encoder-setup/sigrok/encoder_pw/__init__.py
./usr/share/encoder-setup/sigrok/encoder_pw/pd.py
./usr/share/icons/hicolor/scalable/apps/encoder-setup.svg
./usr/share/man/man1/encoder-setup.1.gz
./usr/share/metainfo/$id.metainfo.xml
LIST
if ! diff -u "$work/expected" "$work/files"; then
  echo "the package's file list differs from the expected one (- expected, + packaged)"
  exit 1
fi
echo "file list as expected"

# The shipped decoder loads in Debian's sigrok from where the package puts it.
PYTHONDONTWRITEBYTECODE=1 SIGROKDECODE_DIR="$share/encoder-setup/sigrok" sigrok-cli -L | grep -q '^ *encoder_pw ' ||
  { echo "sigrok-cli does not load the decoder in $share/encoder-setup/sigrok"; exit 1; }
echo "sigrok decoder loads"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libftdi1 libqt6widgets6 libqt6charts6 libc6 qt6-translations-l10n adduser; do
  case "$depends" in
    *"$lib"*) ;;
    *) echo "Depends lacks $lib: $depends"; exit 1 ;;
  esac
done
echo "Depends: $depends"

"$(dirname "$0")/check_access.sh" "$deb"

lintian --fail-on error --no-tag-display-limit "$deb"
echo "lintian: no error"

# The hardening tags are warnings and notes, which --fail-on error lets pass: they are looked
# for by name.
if [ -n "$hardening" ]; then
  lintian --display-info --no-tag-display-limit --tags "$hardening" "$deb" >"$work/hardening" 2>&1 || true
  if grep -E "^[EWIP]: [^ ]+: hardening-no-" "$work/hardening"; then
    echo "lintian: the binary lacks hardening the build promises ($hardening)"
    exit 1
  fi
  echo "lintian: none of $hardening"
fi
