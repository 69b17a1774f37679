// The list model hands deleted rows' memory back once per batch of
// deletions: malloc_trim walks the whole heap, so a trim per row made a large
// guide refill slow. It does not trim on the thread that deletes (the screen
// thread) but on the trimmer's thread; the reception poll's flush, which
// every channel change makes on the screen thread just before the engine's
// video output is taken there, trims nothing. This program counts the trims
// and notes their thread by standing in for malloc_trim (the program's own
// definition wins over the C library's).

#include "HeapTrim.h"
#include "ListModel.h"
#include "ReceptionMonitor.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
std::atomic<int> g_trims{0};
std::mutex g_threadMutex;
std::thread::id g_lastTrimThread;

std::thread::id lastTrimThread()
{
    std::lock_guard<std::mutex> lock(g_threadMutex);
    return g_lastTrimThread;
}
}  // namespace

extern "C" int malloc_trim(size_t)
{
    {
        std::lock_guard<std::mutex> lock(g_threadMutex);
        g_lastTrimThread = std::this_thread::get_id();
    }
    ++g_trims;
    return 0;
}

namespace {

class Row : public ListItem
{
public:
    explicit Row(unsigned n = 0) : m_n(n) {}
    QString itemKey() override { return QString::number(m_n); }
    QVariant data(int) const override { return m_n; }
    QHash<int, QByteArray> roleNames() const override { return {{Qt::UserRole, "n"}}; }
    unsigned int itemNumber() override { return m_n; }

private:
    unsigned m_n;
};

void fill(ListModel* model, int rows)
{
    QList<ListItem*> items;
    for (int i = 0; i < rows; ++i)
        items.append(new Row(unsigned(i)));
    model->appendRows(items);
}

constexpr int kBoundMs = 20000;

TEST(ListTrim, EveryBatchOfDeletionsTrimsOnceOffTheCallersThreadAndAPollFlushNever)
{
    ListModel model(new Row());
    ReceptionMonitor poll(nullptr);
    struct Step {
        const char* name;
        bool (*remove)(ListModel*, ReceptionMonitor*);
        int trims;
    } steps[] = {
        {"clear", [](ListModel* m, ReceptionMonitor*) { m->clear(); return true; }, 1},
        {"removeRows", [](ListModel* m, ReceptionMonitor*) { return m->removeRows(2, 50); }, 1},
        {"removeAllRows", [](ListModel* m, ReceptionMonitor*) { return m->removeAllRows(); }, 1},
        {"removeRow", [](ListModel* m, ReceptionMonitor*) { return m->removeRow(0); }, 1},
        {"the reception poll's flush", [](ListModel*, ReceptionMonitor* p) { p->flush(); return true; }, 0},
    };
    for (const Step& s : steps) {
        fill(&model, 100);
        ASSERT_TRUE(heaptrim::waitIdle(kBoundMs));
        g_trims = 0;
        EXPECT_TRUE(s.remove(&model, &poll)) << s.name;
        ASSERT_TRUE(heaptrim::waitIdle(kBoundMs));
        EXPECT_EQ(g_trims.load(), s.trims) << s.name;
        if (s.trims > 0)
            EXPECT_NE(lastTrimThread(), std::this_thread::get_id()) << s.name;
        model.clear();
    }

    // Nothing removed, nothing trimmed.
    ASSERT_TRUE(heaptrim::waitIdle(kBoundMs));
    g_trims = 0;
    model.clear();
    EXPECT_FALSE(model.removeRows(0, 1));
    ASSERT_TRUE(heaptrim::waitIdle(kBoundMs));
    EXPECT_EQ(g_trims.load(), 0);
}

// A caller does not wait for a trim: requests return while one is held.
// Those that come while it runs get one trim more after it, so what was
// freed before them is offered back too; they do not pile up.
TEST(ListTrim, RequestsDoNotWaitForATrimAndComeTogether)
{
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, open = false;
    int trims = 0;
    heaptrim::setTrimForTest([&] {
        std::unique_lock<std::mutex> lock(m);
        inside = true;
        ++trims;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
        inside = false;
    });
    heaptrim::request();
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::milliseconds(kBoundMs), [&] { return inside; }));
    }
    for (int i = 0; i < 5; ++i)
        heaptrim::request();
    EXPECT_FALSE(heaptrim::waitIdle(0)) << "a trim is held";
    {
        std::lock_guard<std::mutex> lock(m);
        open = true;
    }
    cv.notify_all();
    ASSERT_TRUE(heaptrim::waitIdle(kBoundMs));
    heaptrim::setTrimForTest(nullptr);
    EXPECT_EQ(trims, 2);
}

}  // namespace
