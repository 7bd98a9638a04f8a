// The test programs' main: a run in which nothing failed but a test skipped ends with the exit
// code CTest reads as a skip, so a skipped test never shows as passed.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    if (failed == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0) return 77;
    return failed;
}
