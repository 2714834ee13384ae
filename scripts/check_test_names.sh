#!/usr/bin/env bash
# Fails when a test's full name holds the bytes of an object: GoogleTest prints a parameter it has
# no PrintTo for as "N-byte object <...>", pointers included, and ctest makes that part of the
# test's name, so the name changes from build to build.
set -euo pipefail
status=0
for program in "$@"; do
  if "$program" --gtest_list_tests | grep -E -- '-byte object <'; then
    echo "$program: give the parameter type a PrintTo that prints its name" >&2
    status=1
  fi
done
exit "$status"
