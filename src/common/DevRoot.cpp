/*
 * Finds the development root for the calling thread, first from the innermost RootScope and
 * otherwise from HOLVIK_ROOT. It uses that root to move board paths below it and to put its bin
 * folder first on a shell's PATH. Each RootScope saves the scope it replaces and restores it on
 * destruction, so scopes on one thread unwind like a stack. runShell starts /bin/sh -c with
 * posix_spawn and waits for it to end.
 */
#include "DevRoot.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace devroot {

namespace {
// Thread-local, so a scope on one thread never changes root() on another.
thread_local const std::string* t_scopedRoot = nullptr;
}  // namespace

RootScope::RootScope(std::string root)
    : m_root(std::move(root))
    , m_outer(t_scopedRoot)
{
    t_scopedRoot = &m_root;
}

RootScope::~RootScope()
{
    t_scopedRoot = m_outer;
}

std::string root()
{
    if (t_scopedRoot)
        return *t_scopedRoot;
    const char* r = std::getenv("HOLVIK_ROOT");
    if (!r || !*r)
        return std::string();
    std::string s(r);
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

std::string path(const std::string& boardPath)
{
    const std::string r = root();
    if (r.empty())
        return boardPath;
    // With root /r, /dev/fb0 becomes /r/dev/fb0 and a relative path a becomes /r/a.
    if (!boardPath.empty() && boardPath.front() == '/')
        return r + boardPath;
    return r + "/" + boardPath;
}

bool runShell(const std::string& command, int* waitStatus, int* spawnError)
{
    // The shell's own default search path when the environment is empty;
    // under a development root our stand-ins come first.
    static const char kDefaultPath[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    const std::string r = root();
    std::string pathVar;
    char* envp[2] = {nullptr, nullptr};
    if (!r.empty()) {
        struct stat st;
        if (stat((r + "/bin").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            if (spawnError)
                *spawnError = ENOENT;
            return false;
        }
        pathVar = "PATH=" + r + "/bin:" + kDefaultPath;
        envp[0] = &pathVar[0];
    }
    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    // Copied because argv needs non-const char pointers.
    std::string cmd = command;
    char* argv[] = {sh, dashC, &cmd[0], nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, envp);
    if (spawnError)
        *spawnError = rc;
    if (rc != 0)
        return false;
    int status = 0;
    pid_t w;
    // waitpid is retried when a signal interrupts it.
    do {
        w = waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    if (w != pid)
        return false;
    if (waitStatus)
        *waitStatus = status;
    return true;
}

}  // namespace devroot
