// The main of the benchmark programs that link the bare core's ceiling (bench/BareCore.h).
#include "bench/BareCore.h"

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
