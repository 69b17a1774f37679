// The programme guide end to end: its list follows the service on air when
// the channel changes under it, with the engine and its QML on the broadcast
// engine stand-in and keys from the launcher stand-in.

#include "EpgItem.h"
#include "ISDBtDataManager.h"
#include "KvrOzbFSegDBManager.h"
#include "ListModel.h"
#include "TuningRig.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace tuning_test;

namespace {

ISDBtDataManager* data()
{
    return ISDBtDataManager::getInstance();
}

// The programme names the guide lists now, in their order.
QStringList guideRows()
{
    QStringList names;
    ListModel* rows = KvrOzbFSegDBManager::getInstance()->getEpgListModel(data()->getMode());
    for (int row = 0; rows != nullptr && row < rows->rowCount(); ++row)
        names << static_cast<EpgItem*>(rows->findbyRow(row))->ProgramName;
    return names;
}

}  // namespace

// Two services of one station, each with as many programmes as the other:
// a channel key inside the guide leaves it open on the next service, and its
// list is rebuilt with that service's programmes (a refresh that compared
// row counts only found nothing to change), by each of the keys that step.
TEST(GuideEndToEnd, AChannelKeyInsideTheGuideRebuildsItsListForTheNewService)
{
    RigOptions options;
    options.scenarioExtra += "station 30 0x7f40 Serra\n"
                             "  service fseg 0xe400 6 61 0x411 0x412 0x401 Serra Um\n"
                             "    event +0 0:00 24:00 Um Hoje\n"
                             "    event +1 0:00 24:00 Um Amanha\n"
                             "  service fseg 0xe401 6 62 0x421 0x422 0x402 Serra Dois\n"
                             "    event +0 0:00 24:00 Dois Hoje\n"
                             "    event +1 0:00 24:00 Dois Amanha\n"
                             "  service fseg 0xe402 6 63 0x431 0x432 0x403 Serra Tres\n";
    TuningRig rig(options);
    ASSERT_TRUE(rig.initialScan());
    ASSERT_EQ(rig.engine->changeChannel(6, 1), 0);
    ASSERT_TRUE(waitUntil([] { return data()->getCurrServiceID() == 0xe400; }));
    ASSERT_TRUE(rig.waitTuned());

    rig.launcher->send("key 18");  // EPG
    ASSERT_TRUE(waitUntil([&] { return rig.engine->currentScreen() == "ISDBtEpgListMain"; }));
    QObject* screen = rig.engine->qmlChild("epgListMain");
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return guideRows() == QStringList({"Um Hoje", "Um Amanha"}) && screen->property("listShown").toBool();
    })) << guideRows().join(", ").toStdString();

    const struct {
        const char* key;
        int service;
        QStringList rows;
    } steps[] = {
        {"key 14", 0xe401, {"Dois Hoje", "Dois Amanha"}},  // CH_UP
        {"key 14", 0xe402, {}},                            // a service without a guide
        {"key 15", 0xe401, {"Dois Hoje", "Dois Amanha"}},  // CH_DN
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.key);
        rig.launcher->send(s.key);
        ASSERT_TRUE(waitUntil([&] { return data()->getCurrServiceID() == s.service; }));
        ASSERT_TRUE(rig.waitTuned());
        EXPECT_EQ(rig.engine->currentScreen(), "ISDBtEpgListMain") << "the guide stays open";
        // Shown once the refresh that followed the change has ended.
        EXPECT_TRUE(waitUntil([&] {
            return guideRows() == s.rows && screen->property("listShown").toBool() == !s.rows.isEmpty();
        })) << guideRows().join(", ").toStdString();
    }
}
