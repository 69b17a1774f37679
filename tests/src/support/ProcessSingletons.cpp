/*
 * Lets only the first caller in a process pass; any later call, from any thread, throws
 * logic_error.
 */
#include "ProcessSingletons.h"

#include <atomic>
#include <stdexcept>

namespace holvik_test {

void claimProcessSingletons()
{
    static std::atomic<bool> claimed{false};
    if (claimed.exchange(true))
        throw std::logic_error("this test needs a process of its own (run it through ctest)");
}

}  // namespace holvik_test
