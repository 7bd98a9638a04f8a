# Sourced by scripts/sanitize and scripts/fuzz: both use one clang build with AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage hooks, so the sanitizer tests and the fuzz
# targets share their compiled libraries. Built lean (-O1, no debug info) to keep CI short.
checks_build="${VARKO_CHECKS_DIR:-$here/build-checks}"
checks_jobs="${VARKO_JOBS:-$(nproc)}"
checks_configure() {
  cmake -S "$here" -B "$checks_build" -G Ninja -DCMAKE_BUILD_TYPE=Checks \
        -DCMAKE_CXX_FLAGS_CHECKS="-O1 -g0" -DCMAKE_CXX_COMPILER=clang++ \
        -DVARKO_FUZZ=ON -DVARKO_TESTS=ON -DVARKO_BENCH=OFF
}
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
