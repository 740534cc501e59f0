#pragma once
// GoogleTest reports every test of a suite whose SetUpTestSuite failed (a
// throwaway server that did not start, say) as skipped, and ctest counts a
// skipped test as not run rather than failed: a broken set-up would pass
// unnoticed. With the guard installed, such a test ends the program with a
// failure instead, before it is reported as skipped.
//
// Install it after InitGoogleTest and before RUN_ALL_TESTS; the test main of
// corv_test_main does so.

namespace corv::test {

void InstallSuiteSetUpGuard();

}  // namespace corv::test
