#pragma once
// Small helpers shared by the tests of the settings store, the factory record
// and the engine.

#include "ProcessSingletons.h"
#include "TestDevRoot.h"

#include <gtest/gtest.h>

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace appcore_test {

using holvik_test::iniValue;

// Number of recorded command lines equal to `command`.
int countOf(const std::vector<std::string>& lines, const std::string& command);

// The command lines the stand-ins of `root` recorded, once the shell worker
// has run every command posted so far (a failure of the test when it has
// not within a bound of seconds).
std::vector<std::string> commandsRun(const holvik_test::TestDevRoot& root);

}  // namespace appcore_test
