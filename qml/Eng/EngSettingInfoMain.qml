import QtQuick 2.6

// "SETTING" panel: the user settings that steer reception.
EngPanel {
    title: "SETTING"
    rowsWidth: idRows.wholeWidth
    EngItemGroup {
        id: idRows
        objectName: "settingRows"
        width: parent.width
        // The search time is at most 120 s.
        samples: idEngMain.wordsOf([idEngMain.settingModes, idEngMain.segModes, idEngMain.bilingualModes,
                                    idEngMain.hdmiModes]).concat(["ON", "OFF", "RELAY", "REL/AFF", "120"])
        names: ["Mode", "SegMode", "Bilingual", "Subtitle", "SuperImp", "BgSearch", "RelayMode",
                "SearchType", "SearchTime", "HdmiMode"]
        values: [idEngMain.getStringSettingMode(ISDBtData.nMode),
                 idEngMain.getStringSettingSegMode(ISDBtData.nSegMode),
                 idEngMain.getStringSettingBilingualMode(ISDBtData.nBilingual),
                 idEngMain.getStringSettingOnOff(ISDBtData.nSubtitle),
                 idEngMain.getStringSettingOnOff(ISDBtData.nSuperImpose),
                 idEngMain.getStringBackgroundSearch(ISDBtData.nBackgroundSearch),
                 idEngMain.getStringSettingOnOff(ISDBtData.nEventRelay),
                 idEngMain.getStringSettingSearchType(ISDBtData.nStationSearchType),
                 idEngMain.getStringType(ISDBtData.nStationSearchTime),
                 idEngMain.getStringHdmiMode(ISDBtData.nHDMIMode)]
    }
}
