#pragma once
// Board paths and shell commands, redirected below a development root.
//
// On the board every fixed path (/home/root/isdbt/, /opt/data/DtvAppLog/,
// /dev/fb0, /proc/cmdline, ...) is used as it stands. When the environment
// variable HOLVIK_ROOT names a folder, the same paths lie below that folder and
// shell commands find $HOLVIK_ROOT/bin first on their search path, where the
// development tree keeps recording stand-ins for reboot, sync and amixer. No
// other code may build a board path or start a shell on its own.

#include <string>

namespace devroot {

// The development root, or an empty string on the board.
std::string root();

// Work that one thread posts and another runs later keeps the poster's root:
// while a RootScope lives, root() on its thread gives `root` (empty: the
// board), whatever HOLVIK_ROOT says meanwhile. Scopes nest.
class RootScope {
public:
    explicit RootScope(std::string root);
    ~RootScope();
    RootScope(const RootScope&) = delete;
    RootScope& operator=(const RootScope&) = delete;

private:
    std::string m_root;
    const std::string* m_outer;
};

// The board path `boardPath` (absolute), moved below the development root when
// there is one. A trailing slash is kept.
std::string path(const std::string& boardPath);

// Runs `command` with "/bin/sh -c" and an empty environment (PATH only, under
// a development root) and waits for it. Returns false when the shell could
// not be started or reaped, and, without starting it, when the development
// root has no bin folder (any more): its commands would find the machine's
// reboot, sync and amixer instead of the stand-ins; otherwise true, with the shell's wait status in
// `*waitStatus` when it is given. `*spawnError`, when given, receives the
// result of starting the shell (0 when it started, an errno value otherwise).
bool runShell(const std::string& command, int* waitStatus = nullptr, int* spawnError = nullptr);

}  // namespace devroot
