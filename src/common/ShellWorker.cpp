#include "ShellWorker.h"

#include "DevRoot.h"
#include "ISDBtUtil.h"
#include "KelpAppLog.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// One caller waiting for an item's result. The port lives in the caller's
// thread and is never deleted by anyone else, so the worker may always post
// to it; the receiver, which may be deleted at any time, is only looked at
// there.
struct Reply {
    QObject* port = nullptr;
    QPointer<QObject> receiver;
    ShellWorker::Done done;
};

enum class Kind { Command, Sync, Level, Work, Barrier };

struct Item {
    Kind kind = Kind::Command;
    std::string root;     // the development root when it was posted
    std::string command;  // Command, Sync, Level
    std::string level;    // Level: what it sets
    const char* name = "";
    std::function<int()> work;
    std::vector<Reply> replies;
};

Reply makeReply(QObject* receiver, ShellWorker::Done done)
{
    Reply reply;
    if (receiver == nullptr || !done)
        return reply;
    reply.port = new QObject;
    reply.port->moveToThread(receiver->thread());
    reply.receiver = receiver;
    reply.done = std::move(done);
    return reply;
}

void deliver(std::vector<Reply>& replies, const ShellWorker::Result& result)
{
    for (Reply& reply : replies) {
        if (reply.port == nullptr)
            continue;
        QObject* port = reply.port;
        QMetaObject::invokeMethod(
            port,
            [port, receiver = std::move(reply.receiver), done = std::move(reply.done), result] {
                if (receiver)
                    done(result);
                port->deleteLater();
            },
            Qt::QueuedConnection);
    }
}

ShellWorker::Result execute(Item& item)
{
    const devroot::RootScope scope(item.root);
    ShellWorker::Result result;
    switch (item.kind) {
    case Kind::Command:
    case Kind::Sync:
    case Kind::Level: {
        int status = -1;
        result.ran = sutil::RunCmd(item.command.c_str(), &status) != 0;
        result.exitStatus = result.ran ? status : -1;
        break;
    }
    case Kind::Work:
        LOG_I("[%s] %s", "ShellWorker", item.name);
        result.ran = true;
        result.exitStatus = item.work();
        break;
    case Kind::Barrier:
        result.ran = true;
        result.exitStatus = 0;
        break;
    }
    return result;
}

}  // namespace

struct ShellWorker::Private {
    mutable std::mutex mutex;
    std::condition_variable posted;
    std::condition_variable drained;
    std::deque<Item> queue;  // waiting, oldest first; the running one is not here
    bool running = false;
    std::thread thread;

    void push(Item item)
    {
        item.root = devroot::root();
        std::lock_guard<std::mutex> lock(mutex);
        if (item.kind == Kind::Sync && !queue.empty() && queue.back().kind == Kind::Sync &&
            queue.back().root == item.root) {
            for (Reply& reply : item.replies)
                queue.back().replies.push_back(std::move(reply));
            return;
        }
        if (item.kind == Kind::Level) {
            for (Item& waiting : queue) {
                if (waiting.kind == Kind::Level && waiting.level == item.level && waiting.root == item.root) {
                    waiting.command = std::move(item.command);
                    return;
                }
            }
        }
        queue.push_back(std::move(item));
        posted.notify_one();
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            posted.wait(lock, [this] { return !queue.empty(); });
            Item item = std::move(queue.front());
            queue.pop_front();
            running = true;
            lock.unlock();
            const Result result = execute(item);
            deliver(item.replies, result);
            item = Item();
            lock.lock();
            running = false;
            if (queue.empty())
                drained.notify_all();
        }
    }
};

ShellWorker& ShellWorker::instance()
{
    // Lives to the end of the process, like the application's other
    // services; its thread waits for work until then.
    static ShellWorker* worker = new ShellWorker;
    return *worker;
}

ShellWorker::ShellWorker()
    : d(new Private)
{
    d->thread = std::thread([this] { d->run(); });
    pthread_setname_np(d->thread.native_handle(), "shell");
}

void ShellWorker::post(const std::string& command, QObject* receiver, Done done)
{
    // Logged as it is queued, on the poster's thread: the line of a reboot
    // stands behind everything that thread did before it (the launcher's
    // answer among them), whatever the worker still runs ahead of it.
    LOG_I("[%s] posted: %s", "ShellWorker", command.c_str());
    Item item;
    item.command = command;
    item.replies.push_back(makeReply(receiver, std::move(done)));
    d->push(std::move(item));
}

void ShellWorker::postSync(QObject* receiver, Done done)
{
    Item item;
    item.kind = Kind::Sync;
    item.command = "sync";
    item.replies.push_back(makeReply(receiver, std::move(done)));
    d->push(std::move(item));
}

void ShellWorker::postLevel(const std::string& kind, const std::string& command)
{
    Item item;
    item.kind = Kind::Level;
    item.level = kind;
    item.command = command;
    d->push(std::move(item));
}

void ShellWorker::postWork(const char* name, std::function<int()> work, QObject* receiver, Done done)
{
    Item item;
    item.kind = Kind::Work;
    item.name = name;
    item.work = std::move(work);
    item.replies.push_back(makeReply(receiver, std::move(done)));
    d->push(std::move(item));
}

void ShellWorker::whenIdle(QObject* receiver, std::function<void()> done)
{
    Item item;
    item.kind = Kind::Barrier;
    item.replies.push_back(makeReply(receiver, [done = std::move(done)](const Result&) { done(); }));
    d->push(std::move(item));
}

bool ShellWorker::idle() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->queue.empty() && !d->running;
}

bool ShellWorker::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    return d->drained.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return d->queue.empty() && !d->running; });
}
