#!/usr/bin/env bash
# Builds and runs every test: a normal build, then one under AddressSanitizer
# and UndefinedBehaviorSanitizer. Each test program starts its own Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
bash scripts/build.sh build -DZELVARO_TESTS=ON
(cd build && ctest --output-on-failure --no-tests=error -j4)
bash scripts/build.sh build-san -DZELVARO_SANITIZE=ON -DZELVARO_TESTS=ON
# intercept_tls_get_addr=0: this compiler's runtime can take a block of Mesa's
# dynamic TLS for an old glibc header and crash the leak checker's tracer.
(cd build-san && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure --no-tests=error -j4)
echo "all tests passed"
