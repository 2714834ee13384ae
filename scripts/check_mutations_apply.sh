#!/usr/bin/env bash
# Every mutation patch (tests/mutations/*.patch) still applies to the tree and names the test
# program that must catch it: a patch that no longer applies checks nothing, and would only show
# when someone next runs scripts/mutate.sh. Applies nothing (patch --dry-run).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 2
stale=0
for p in tests/mutations/*.patch; do
    if ! grep -q '^Target: *test_' "$p"; then
        echo "$p: no \"Target: test_...\" line"
        stale=$((stale + 1))
    elif ! patch -p1 --dry-run -s -f <"$p" >/dev/null 2>&1; then
        echo "$p: does not apply to the tree as it is; make it again on the changed code"
        stale=$((stale + 1))
    fi
done
[ "$stale" -eq 0 ]
