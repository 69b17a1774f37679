/*
 * Counts exact matches in recorded command lists, and hands out a root's recorded commands only
 * after waiting for the shell worker to go idle.
 */
#include "AppCoreTestUtil.h"

#include "ShellWorker.h"

namespace appcore_test {

int countOf(const std::vector<std::string>& lines, const std::string& command)
{
    int n = 0;
    for (const std::string& l : lines)
        n += l == command ? 1 : 0;
    return n;
}

std::vector<std::string> commandsRun(const holvik_test::TestDevRoot& root)
{
    EXPECT_TRUE(ShellWorker::instance().waitIdle(20000)) << "shell commands still running";
    return root.recordedCommands();
}

}  // namespace appcore_test
