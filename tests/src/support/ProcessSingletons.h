#pragma once

namespace holvik_test {

// The application's singletons load their files once per process, so a test
// that builds them must be the first of its process to do so (ctest runs
// each such case in a process of its own). A later one ends its test with a
// failure, by an exception, before it touches them: run on the singletons
// an earlier test left, it would act on that test's files and on signal
// connections into its stack.
void claimProcessSingletons();

}  // namespace holvik_test
