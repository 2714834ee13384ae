#!/usr/bin/env bash
# Renders the window of each edition (OEM; standard; standard with service features and the
# configuration page open), the Line view and the calibration chart in both languages, against the
# simulated interface under Xvfb into docs/*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target encoder-screenshots encoder-chart-screenshots
mkdir -p docs
for edition in oem standard service; do
  case $edition in
    oem) file=docs/edition-oem.png ;;
    standard) file=docs/edition-standard.png ;;
    service) file=docs/edition-standard-service.png ;;
  esac
  xvfb-run -a -s "-screen 0 1400x900x24" "$build/encoder-screenshots" "$edition" "$file"
done
for language in en it; do
  xvfb-run -a -s "-screen 0 1400x900x24" "$build/encoder-chart-screenshots" line $language docs/line-view-$language.png
  xvfb-run -a -s "-screen 0 1400x900x24" "$build/encoder-chart-screenshots" calibration $language \
    docs/calibration-chart-$language.png
done
