# Sourced by scripts/sanitize and scripts/fuzz: where their builds go and how the sanitizers run.
# scripts/sanitize builds the whole suite with the project's own compiler, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/; scripts/fuzz builds the libFuzzer targets (clang)
# and only the libraries they link in build-checks/. Both are built lean (-O1, no debug
# information) to keep CI short.
sanitize_build="${VARKO_SANITIZE_DIR:-$here/build-sanitize}"
checks_build="${VARKO_CHECKS_DIR:-$here/build-checks}"
checks_jobs="${VARKO_JOBS:-$(nproc)}"
sanitize_configure() {
  cmake -S "$here" -B "$sanitize_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1" -DVARKO_SANITIZE=ON -DVARKO_TESTS=ON
}
checks_configure() {
  cmake -S "$here" -B "$checks_build" -G Ninja -DCMAKE_BUILD_TYPE=Checks \
        -DCMAKE_CXX_FLAGS_CHECKS="-O1 -g0" -DCMAKE_CXX_COMPILER=clang++ \
        -DVARKO_FUZZ=ON -DVARKO_TESTS=OFF -DVARKO_BENCH=OFF
}
# Leaks are reported, but those inside the system libraries the suite loads (GL, X, fonts, audio,
# MIDI) are suppressed by the library's name in scripts/lsan.supp.
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
