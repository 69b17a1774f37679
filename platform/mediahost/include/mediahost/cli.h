#ifndef MEDIAHOST_CLI_H
#define MEDIAHOST_CLI_H

#include <functional>
#include <iosfwd>

namespace mediahost {

// The `mediahost` command:
//   mediahost info LIB FILE
//   mediahost dump LIB FILE [--kind K] [--frames N] [--seek MS[:FLAGS]]...
//   mediahost decode LIB FILE.wav [--chunk BYTES]
// with the host options --memory (serve FILE from memory), --fail-alloc N,
// --fail-seek N, --short-read BYTES and --stats (allocator figures on the
// error stream). Exit status: 0 done, 1 usage or load error, 2 the library
// refused or failed (its code is printed), 3 leak or convention violation.
int runCli(int argc, char** argv, std::ostream& out, std::ostream& err);

// `mediahost serve`: the commands of one test in one process, which would
// otherwise pay the sanitizer's or the emulator's start for each of them.
// Each line of `requests` is one command, its fields separated by tabs:
//   OUT ERR [MEDIAHOST_NAME=VALUE]... -- COMMAND LIB FILE [options]...
// The command runs as runCli runs it, its rows written anew to the file OUT
// and its messages to the file ERR, under exactly the MEDIAHOST_ variables
// the request names (the others are unset for it, as a process started
// without them would not see them). Each request is answered on `answers`
// by the line "exit N", N being the status the command alone exits with,
// once both files are closed; `afterEach` runs before that answer. A line
// that is not a request is answered "exit 1", its fault told on `err`.
// Returns 0 at the end of the requests.
int serveCli(std::istream& requests, std::ostream& answers, std::ostream& err,
             const std::function<void()>& afterEach);

}  // namespace mediahost

#endif
