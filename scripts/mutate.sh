#!/usr/bin/env bash
# Mutation check: applies each one-line fault of tests/mutations/*.patch (or the patches named
# on the command line) to a copy of the tree, builds the test program the patch names on its
# "Target:" line, runs it, and reports whether a test failed ("caught") or not. Ends with
# "N of M caught". A patch may also name a gtest filter on a "Filter:" line, so only the tests
# that can catch it run. A developer tool, not part of CI.
#
# The copy and its build directory persist in $MUTATE_DIR (default: a directory under the
# system's temporary directory), so after the first run only the mutated file is rebuilt;
# ccache is used when it is installed.
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
# One copy per working tree, so runs from two worktrees at once do not build over each other.
work=${MUTATE_DIR:-${TMPDIR:-/tmp}/encoder-mutate-$(printf %s "$root" | md5sum | cut -c1-8)}
tree=$work/tree
build=$work/build
mkdir -p "$tree" "$build"

if [ $# -gt 0 ]; then
    patches=("$@")
else
    patches=("$root"/tests/mutations/*.patch)
fi

# Copies every file of the working tree that differs from the copy, with a fresh time, so a
# file the last mutation changed is restored and the build notices it.
sync_tree() {
    (cd "$root" && git ls-files -z --cached --others --exclude-standard) |
        while IFS= read -r -d '' file; do
            [ -f "$root/$file" ] || continue
            if ! cmp -s "$root/$file" "$tree/$file"; then
                mkdir -p "$(dirname "$tree/$file")"
                cp "$root/$file" "$tree/$file"
            fi
        done
}

sync_tree
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=$tree CCACHE_NOHASHDIR=true
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENCODER_BENCH=OFF "${launcher[@]}" >/dev/null ||
        { echo "cmake failed"; exit 2; }
fi

caught=0
total=0
for patch in "${patches[@]}"; do
    name=$(basename "$patch" .patch)
    target=$(sed -n 's/^Target: *//p' "$patch" | head -n1)
    total=$((total + 1))
    sync_tree
    if ! (cd "$tree" && patch -p1 --dry-run -s -f <"$patch" >/dev/null 2>&1); then
        echo "$name: does not apply"
        continue
    fi
    (cd "$tree" && patch -p1 -s -f <"$patch" >/dev/null)
    if ! cmake --build "$build" -j2 --target "$target" >"$work/$name.build.log" 2>&1; then
        echo "$name: does not build (see $work/$name.build.log)"
        continue
    fi
    exe=$(find "$build/tests" -name "$target" -type f -perm -u+x | head -n1)
    # An optional "Filter:" line runs only the tests that can catch it (a gtest filter).
    filter=$(sed -n 's/^Filter: *//p' "$patch" | head -n1)
    if QT_QPA_PLATFORM=offscreen "$exe" ${filter:+--gtest_filter="$filter"} >"$work/$name.test.log" 2>&1; then
        echo "$name: NOT caught"
    else
        echo "$name: caught"
        caught=$((caught + 1))
    fi
done
sync_tree  # leave the copy unmutated
echo "$caught of $total caught"
