// Checks the ThreadSanitizer build's view of Qt (tests/support/tsan_qt_locks.cpp):
// a field handed between threads through a QMutex, a QWaitCondition, a
// QThread's end or a queued signal is no race, and the same field without
// any of them is one. argv[1] names the case.
#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

int shared = 0;  // the field the threads hand over

class Sender : public QObject {
    Q_OBJECT
signals:
    void handed();
};

int run(const char* which)
{
    if (std::strcmp(which, "mutex") == 0 || std::strcmp(which, "unlocked") == 0) {
        const bool locked = which[0] == 'm';
        QMutex mutex;
        auto work = [&] {
            for (int i = 0; i < 1000; ++i) {
                if (locked)
                    mutex.lock();
                ++shared;
                if (locked)
                    mutex.unlock();
            }
        };
        std::thread a(work), b(work);
        a.join();
        b.join();
        return 0;
    }
    if (std::strcmp(which, "condition") == 0) {
        QMutex mutex;
        QWaitCondition ready;
        bool handed = false;
        std::thread producer([&] {
            shared = 1;
            QMutexLocker lock(&mutex);
            handed = true;
            ready.wakeAll();
        });
        {
            QMutexLocker lock(&mutex);
            while (!handed)
                ready.wait(&mutex);
        }
        const int seen = shared;
        producer.join();
        return seen == 1 ? 0 : 1;
    }
    if (std::strcmp(which, "thread-end") == 0) {
        QThread* t = QThread::create([] { shared = 2; });
        t->start();
        t->wait();
        const int seen = shared;
        delete t;
        return seen == 2 ? 0 : 1;
    }
    if (std::strcmp(which, "queued") == 0) {
        int argc = 1;
        char name[] = "tsan_probe";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        Sender sender;
        int seen = 0;
        QObject::connect(&sender, &Sender::handed, &app, [&] { seen = shared; app.quit(); }, Qt::QueuedConnection);
        std::thread worker([&] {
            shared = 3;
            emit sender.handed();
        });
        app.exec();
        worker.join();
        return seen == 3 ? 0 : 1;
    }
    std::fprintf(stderr, "unknown case %s\n", which);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    return argc == 2 ? run(argv[1]) : 2;
}

#include "tsan_probe.moc"
