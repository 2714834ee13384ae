#!/bin/sh
# Checks how the .deb grants the programming interfaces: its postinst creates the system group
# encoder-setup once (run here with stand-ins for getent and addgroup, so nothing on this
# machine changes), no maintainer script removes it, and the udev rule holds exactly the
# expected lines and still runs before systemd's 73-seat-late.rules applies "uaccess".
# Usage: check_access.sh DEB
set -eu
deb=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

dpkg-deb -e "$deb" "$work/control"
dpkg-deb -x "$deb" "$work/root"

postinst="$work/control/postinst"
[ -x "$postinst" ] || { echo "the package has no executable postinst"; exit 1; }
for script in "$work"/control/preinst "$work"/control/prerm "$work"/control/postinst "$work"/control/postrm; do
  [ -e "$script" ] || continue
  if grep -Eq 'delgroup|groupdel' "$script"; then
    echo "$(basename "$script") removes a group; the system group must stay on removal and purge"
    exit 1
  fi
done

# Stand-ins: getent knows the group once addgroup has made it; addgroup records its arguments.
mkdir "$work/bin"
cat >"$work/bin/getent" <<STUB
#!/bin/sh
[ "\$1 \$2" = "group encoder-setup" ] && [ -e "$work/group-made" ]
STUB
cat >"$work/bin/addgroup" <<STUB
#!/bin/sh
echo "\$*" >>"$work/addgroup-calls"
touch "$work/group-made"
STUB
chmod +x "$work/bin/getent" "$work/bin/addgroup"
for run in first again; do
  PATH="$work/bin:$PATH" "$postinst" configure "" || { echo "postinst configure failed ($run run)"; exit 1; }
done
PATH="$work/bin:$PATH" "$postinst" abort-upgrade 1.0.0-1 || { echo "postinst abort-upgrade failed"; exit 1; }
calls=$(cat "$work/addgroup-calls" 2>/dev/null || true)
if [ "$calls" != "--system --quiet encoder-setup" ]; then
  echo "postinst should run 'addgroup --system --quiet encoder-setup' once over two configure runs; it ran:"
  echo "${calls:-(nothing)}"
  exit 1
fi
echo "postinst creates the system group encoder-setup once; no script removes it"

rules="$work/root/usr/lib/udev/rules.d"
rule=$(ls "$rules")
[ "$(printf '%s\n' "$rule" | wc -l)" -eq 1 ] || { echo "expected one udev rule, found: $rule"; exit 1; }
first=$(printf '%s\n%s\n' "$rule" 73-seat-late.rules | LC_ALL=C sort | head -n 1)
[ "$first" = "$rule" ] || { echo "$rule sorts after 73-seat-late.rules: uaccess would be applied before it"; exit 1; }
grep -Ev '^[[:space:]]*(#|$)' "$rules/$rule" >"$work/rule-lines"
cat >"$work/expected-lines" <<'RULE'
ACTION=="remove", GOTO="encoder_setup_end"
SUBSYSTEM!="usb", GOTO="encoder_setup_end"
ENV{DEVTYPE}!="usb_device", GOTO="encoder_setup_end"
ATTR{idVendor}!="0403", GOTO="encoder_setup_end"
ATTR{idProduct}=="6001", GROUP="encoder-setup", MODE="0660", TAG+="uaccess"
ATTR{idProduct}=="6010", GROUP="encoder-setup", MODE="0660", TAG+="uaccess"
ATTR{idProduct}=="6011", GROUP="encoder-setup", MODE="0660", TAG+="uaccess"
ATTR{idProduct}=="6014", GROUP="encoder-setup", MODE="0660", TAG+="uaccess"
ATTR{idProduct}=="6015", GROUP="encoder-setup", MODE="0660", TAG+="uaccess"
LABEL="encoder_setup_end"
RULE
if ! diff -u "$work/expected-lines" "$work/rule-lines"; then
  echo "the udev rule's lines differ from the expected ones (- expected, + packaged)"
  exit 1
fi
echo "udev rule: vendor 0403, products 6001 6010 6011 6014 6015, group encoder-setup, mode 0660, uaccess; sorts before 73"
