#!/bin/sh
# Makes docs/pulseview-query-frame.png: the first query frame of a simulated --read, decoded by
# the shipped sigrok decoder in Debian's PulseView, under Xvfb. A developer tool, not part of
# CI; needs pulseview, xvfb and ImageMagick's import.
# Usage: scripts/pulseview_screenshot.sh BUILD_DIR
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

XDG_STATE_HOME="$work/state" LC_ALL=C "$build/encoder-setup" --simulate --read --vcd "$work/read.vcd" >/dev/null
# The 44 ms from just before the first frame (the connection takes 101 ms), times from 0.
python3 - "$work/read.vcd" "$work/frame.vcd" <<'PY'
import sys
start, end = 100_900_000, 145_000_000
text = open(sys.argv[1]).read().split('\n')
cut = text.index('$enddefinitions $end') + 1
out, state, began = text[:cut], {}, False
for line in text[cut:]:
    if not line or line.startswith('$'):
        continue
    if line[0] == '#':
        t = int(line[1:])
        if t >= start and not began:
            began = True
            out += ['#0', '$dumpvars'] + [v + k for k, v in state.items()] + ['$end']
        if t > end:
            break
        if began:
            out.append('#%d' % (t - start))
    elif began:
        out.append(line)
    else:
        state[line[1:]] = line[0]
out.append('#%d' % (end - start))
open(sys.argv[2], 'w').write('\n'.join(out) + '\n')
PY
cat >"$work/setup.pvs" <<'PVS'
[General]
decode_signals=1
views=1

[decode_signal0]
name=Encoder PW
decoders=1
decoder0\id=encoder_pw
decoder0\options=0
channels=2
channel0\name=DO
channel0\assigned_signal_name=DO
channel1\name=DI
channel1\assigned_signal_name=DI

[view0]
scale=0.00005
offset=0
PVS
cat >"$work/shot.sh" <<SH
#!/bin/sh
HOME="$work/home" SIGROKDECODE_DIR="$root/packaging/sigrok" PYTHONDONTWRITEBYTECODE=1 \
  pulseview -D -c -i "$work/frame.vcd" -I vcd:downsample=1000 -s "$work/setup.pvs" >"$work/pulseview.log" 2>&1 &
sleep 12
import -window root "$work/screen.png"
kill \$!
SH
chmod +x "$work/shot.sh"
xvfb-run -s "-screen 0 1000x740x24" "$work/shot.sh"
convert "$work/screen.png" -crop 1000x720+0+0 +repage "$root/docs/pulseview-query-frame.png"
echo "docs/pulseview-query-frame.png written"
