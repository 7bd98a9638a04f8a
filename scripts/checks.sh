# Sourced by scripts/sanitize and scripts/fuzz: where their one build goes and how the sanitizers
# run. Both use build-checks/, built once with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer over everything, lean (-O1, no debug information) to keep CI short:
# scripts/sanitize builds the whole suite there, scripts/fuzz only the libFuzzer targets and the
# libraries they link, so whichever runs second compiles nothing the first one did.
. "$here/scripts/ccache.sh"
checks_build="${VARKO_CHECKS_DIR:-$here/build-checks}"
checks_jobs="${VARKO_JOBS:-$(nproc)}"
checks_configure() {
  cmake -S "$here" -B "$checks_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1" -DCMAKE_CXX_COMPILER=clang++ \
        -DVARKO_FUZZ=ON -DVARKO_TESTS=ON "${ccache_flags[@]}"
}
# Leaks are reported, but those inside the system libraries the suite loads (GL, X, fonts, audio,
# MIDI) are suppressed by the library's name in scripts/lsan.supp.
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
