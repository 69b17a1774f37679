import QtQuick 2.6
import "../../../qml/Common"
import "../Finder.js" as Finder

// The walk through every screen and overlay of the root window on the
// recording engine stand-in, in one language: run() stops at each screen and
// hands its name to the caller, which takes a picture (Screens.qml) or looks
// at what it shows (tst_TextFits.qml). A striped backdrop stands for the video
// below the window.
Item {
    id: idTop
    width: DEVICE_WIDTH
    height: DEVICE_HEIGHT

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#28506e" }
            GradientStop { position: 1.0; color: "#3d6b3a" }
        }
        Text {
            anchors.centerIn: parent
            text: "video"
            color: "#5f8aa8"
            font.pixelSize: parent.height / 6
        }
    }
    Loader {
        id: idLoader
        anchors.fill: parent
        source: "../../../qml/main.qml"
    }
    readonly property bool ready: idLoader.status === Loader.Ready
    property var root: idLoader.item
    property var player: root ? Finder.find(root, "playerMain") : null
    // The running walk's test case (for its keys and waits) and the stop callback.
    property var test: null
    property var stopAt: null
    StringInfo { id: stringInfo }

    function stop(name) { stopAt(name) }

    // Switches the language as the engine does: translator first, then the
    // settings store's announcement (a change, so every text is re-assigned).
    function switchLanguage(language) {
        if (!testTranslator.install(language))
            throw new Error("translation " + language + " does not load")
        ISDBtData.nLanguage = (language + 1) % 3
        ISDBtData.nLanguage = language
    }

    // A fresh root window, as after a start, for another walk in this process.
    function reload() {
        idLoader.source = ""
        idLoader.source = "../../../qml/main.qml"
    }

    function liveTv() {
        root.gotoMainScreen()
        root.bPrepared = true
        player.initializeView()
        root.showHideSystemToastPopup(false)
        root.showHideSystemPopup(false)
        root.showHideHDMIMode(false)
        root.hdmiCautionVisible = false
        Finder.find(root, "initScreen").visible = false
    }

    // The engineering overlay over live TV with its bars shown: the lists,
    // INFO, SIGNAL and the rest, then the threshold panels in each automatic
    // segment mode (the priority modes' editors have longer row names) and
    // in fixed one-segment mode (no rows, no editor).
    function engineering() {
        root.showHideOsdBar(true, true)
        root.showHideStatusBar(true, true)
        root.showHideVolumeBar(true)
        ISDBtEngine.sendEnterEngMode()
        stop("21-engineering")
        test.keyClick(Qt.Key_J)
        stop("22-engineering-thresholds")
        ISDBtData.nSegMode = 3
        stop("22a-engineering-thresholds-one-seg-priority")
        ISDBtData.nSegMode = 4
        stop("22a2-engineering-thresholds-full-seg-priority")
        ISDBtData.nSegMode = 1
        stop("22b-engineering-thresholds-fixed-1seg")
        ISDBtData.nSegMode = 2
        ISDBtEngine.sendExitEngMode()
        root.showHideVolumeBar(false)
    }

    // The engineering overlay and the factory test part-way through a run
    // with one weak port.
    function engineeringAndFactory() {
        // The broadcast stand-in's stations, as a scan writes them (one
        // transport-stream name per station): their numbers and names are as
        // long as the board's.
        testLists.load([
            { id: 1, channelNumber: 20, remoconID: 1, serviceID: 0xe100, serviceType: 1, tsName: "TV Aurora",
              networkID: 0x7f10 },
            { id: 2, channelNumber: 20, remoconID: 1, serviceID: 0xe118, serviceType: 192, pmtPID: 0x1fc8,
              tsName: "TV Aurora", networkID: 0x7f10 },
            { id: 3, channelNumber: 24, remoconID: 4, serviceID: 0xe200, serviceType: 1, tsName: "Rede Horizonte",
              networkID: 0x7f20 },
            { id: 4, channelNumber: 24, remoconID: 4, serviceID: 0xe201, serviceType: 1, tsName: "Rede Horizonte",
              networkID: 0x7f20 },
            { id: 5, channelNumber: 24, remoconID: 4, serviceID: 0xe218, serviceType: 192, pmtPID: 0x1fc8,
              tsName: "Rede Horizonte", networkID: 0x7f20 },
            { id: 6, channelNumber: 27, remoconID: 5, serviceID: 0xe300, serviceType: 1, tsName: "Canal Vale",
              networkID: 0x7f30 },
            { id: 7, channelNumber: 27, remoconID: 5, serviceID: 0xe318, serviceType: 192, pmtPID: 0x1fc9,
              tsName: "Canal Vale", networkID: 0x7f30 },
        ])
        testModels.stations.clear()
        var stations = [[1, 20, 0xe118, 0xe100, 0x7f10, "TV Aurora", "Manha Aurora"],
                        [4, 24, 0xe218, 0xe200, 0x7f20, "Rede Horizonte", "Jornal da Manha"],
                        [5, 27, 0xe318, 0xe300, 0x7f30, "Canal Vale", "Vale o Dia"],
                        [9, 32, 0xe418, 0xe400, 0x7f40, "TV Educativa", "Documentario"]]
        for (var i = 0; i < stations.length; ++i) {
            var st = stations[i]
            testModels.stations.append({ RemoconID: st[0], SubChannel: 1, DispSubChannel: 1, ChannelNumber: st[1],
                                         OneSegSID: st[2], FullSegSID: st[3], NetworkID: st[4], TSName: st[5],
                                         ProgramName: st[6] })
        }
        // Every station has its logo, as after the logo writer's work.
        ISDBtEngine.results = { getChannelListCount: 7, getStationListCount: 4,
                                getStationLogoPath: imageInfo.img_boot_logo }
        ISDBtData.sSwVer = "1.0.3"
        ISDBtData.sMicomVer = "0.9.1"
        ISDBtData.sChrontelVer = "2.1.0"
        ISDBtData.sCurrChName = "Canal Vale"
        ISDBtData.nCurrChannelNumber = 27
        ISDBtData.nSegMode = 2
        // The widest word of the CURRENT panel.
        ISDBtData.nCurrAudioSel = 2
        var sample = { nEnabled2TS: 1, nCnrTot: 24, nCnr1Seg: 27, nCnr0: 23, nCnr1: 19, nCnr2: 0, nCnr3: 25,
                       nPerErrA: 0, nPerTotA: 1200, nPerErrB: 3, nPerTotB: 1200, nFreq: 509143 }
        for (var name in sample)
            ISDBtSingalInfo[name] = sample[name]
        ISDBtThreshold.nExceededCountAuto1toF = 3
        liveTv()
        engineering()
        ISDBtData.nCurrAudioSel = 0

        ISDBtData.nShowTime = 0
        ISDBtEngine.sendEnterFactoryMode()
        test.keyClick(Qt.Key_J)
        test.keyClick(Qt.Key_J)
        ISDBtData.nAntennaState = 1
        ISDBtData.nAntennaState = 0
        ISDBtEngine.sendInitScan()
        ISDBtEngine.sendScanComplete()
        ISDBtEngine.sendStartEndChannel()
        ISDBtEngine.results = { getStationListCount: 3, getAntPort01Cnr: 23, getAntPort02Cnr: 19,
                                getAntPort03Cnr: 16, getAntPort04Cnr: 25 }
        var factory = Finder.find(root, "factoryTest")
        factory.receptionTimer.stop()
        factory.measureAllPorts()
        // Pictures of the screen alone, without the live-TV bars below it.
        root.showHideOsdBar(false, true)
        root.showHideStatusBar(false, true)
        stop("23-factory-test")
        ISDBtEngine.nUsbDetection = 1
        test.keyClick(Qt.Key_D)
        stop("24-factory-usb-caution")
        test.keyClick(Qt.Key_D)
        ISDBtEngine.nUsbDetection = 0
        root.showHideFactory(false)
    }

    // An hour as the guide's rows write it (" 6:00", "23:00").
    function clock(hour) { return (hour < 10 ? " " : "") + hour + ":00" }

    // Stations, a guide of two days and its day and hour lists.
    function fillLists() {
        testModels.clearAll()
        var names = ["Channel 1", "Channel 1", "Channel 4", "Channel 5", "Channel 8", "Channel 12", "Channel 12 Cinema and Drama Network Premium"]
        var programmes = ["Morning News", "Weather", "Evening News", "Cooking with Friends",
                          "Football: League Night", "Documentary",
                          "Late Movie: The Longest Night of the Harbour City, Part Two (Subtitled)"]
        // Two keys with two stations each, one of them of two digits: the
        // widest number badge a row shows ("12 -2").
        var keys = [1, 1, 4, 5, 8, 12, 12]
        for (var i = 0; i < names.length; ++i) {
            var second = i > 0 && keys[i] === keys[i - 1]
            testModels.stations.append({ RemoconID: keys[i], SubChannel: second ? 2 : 1,
                                         DispSubChannel: second ? 2 : 1, ChannelNumber: 13 + i,
                                         OneSegSID: 0x5c8 + i, FullSegSID: 0x5c0 + i, NetworkID: 0x7fe0 + i,
                                         TSName: names[i], ProgramName: programmes[i] })
        }
        var titles = ["Evening News", "Weather", "Quiz Night",
                      "Drama: The Harbour, a Story of Three Generations of Fishermen and Their Families", "Late News",
                      "Morning News", "Children's Hour", "Cooking with Friends", "Football: League Night"]
        for (var e = 0; e < titles.length; ++e) {
            var day = e < 5 ? 0 : 1
            var hour = day === 0 ? 19 + e : 6 + 2 * (e - 5)
            testModels.epgs.append({ EventID: 500 + e, StartMJD: 60000 + day, StartHH: hour,
                                     StartDate: day === 0 ? "12/10" : "12/11",
                                     StartTime: clock(hour), EndTime: clock((hour + 1) % 24),
                                     ProgramName: titles[e], TopIndexDate: e === 0 || e === 5 ? 1 : 0 })
        }
        testModels.days.append({ DayTimeNumber: 0, DayTimeText: "12/10", DayTimeEpgIndex: 0 })
        testModels.days.append({ DayTimeNumber: 1, DayTimeText: "12/11", DayTimeEpgIndex: 5 })
        for (var h = 0; h < 5; ++h)
            testModels.dayTime0.append({ DayTimeNumber: 19 + h, DayTimeText: "" + (19 + h), DayTimeEpgIndex: h })
        for (h = 0; h < 4; ++h)
            testModels.dayTime1.append({ DayTimeNumber: 6 + 2 * h, DayTimeText: "" + (6 + 2 * h),
                                         DayTimeEpgIndex: 5 + h })
        ISDBtEngine.results = { getCountOfRemoconID: function(key) {
                                    return keys.filter(function(k) { return k === key }).length },
                                getEpgDetailDataByProxyIndex: "The day's main stories from home and abroad, "
                                    + "with sport and the weather for the week ahead.\nPresented live from the studio." }
    }

    // language: 0 Japanese, 1 English, 2 Korean. Two stops show the scan in
    // Japanese and the weak signal in Korean whatever the language.
    function run(testCase, language, stopCallback) {
        test = testCase
        stopAt = stopCallback
        switchLanguage(language)
        ISDBtData.bInitialized = false
        ISDBtData.nShowChannelInfo = 1
        ISDBtData.nShowTime = 2
        stop("01-preparing")

        ISDBtEngine.sendPrepared()
        stop("02-initial-scan-prompt")

        root.setISDBtInitVisible(false)
        ISDBtEngine.sendInitScan()
        ISDBtEngine.sendSearchPercent(45)
        stop("03-initial-scan-progress")
        ISDBtEngine.sendScanComplete()

        ISDBtData.bInitialized = true
        ISDBtData.nCurrStationListCnt = 0
        liveTv()
        stop("04-no-channel")

        ISDBtData.nCurrStationListCnt = 6
        ISDBtData.nCurrRemoconID = 4
        ISDBtData.nCurrRemoconIdCount = 2
        ISDBtData.nCurrDispSubChannel = 2
        ISDBtData.nCurrSegType = 0
        ISDBtData.nSignalLevel = 3
        ISDBtData.nCurrChannelNumber = 14
        ISDBtData.sCurrProgramName = "Evening News with the Weather, Sports and the Markets Tonight"
        ISDBtData.sCurrStrTime = "19:05"
        ISDBtData.nAudioLevel = 12
        liveTv()
        root.showHideOsdBar(true, true)
        root.showHideStatusBar(true, true)
        root.showHideVolumeBar(true)
        ISDBtEngine.sBilingualText = "Main"
        root.showHideBilingual(true)
        stop("05-live-tv-bars")

        ISDBtEngine.sendChangeChannel(5, 1, 20, 0, "Channel 5", false, true)
        stop("06-channel-change")
        // The change's tune step, 100 ms after the announcement, before the
        // walk goes on.
        var tune = Finder.find(player, "tuneTimer")
        test.tryVerify(function() { return !tune.running }, 2000, "the channel change's tune step")

        liveTv()
        ISDBtEngine.sendSignalWeak(true)
        ISDBtEngine.sendStartSearch2TS()
        stop("07-weak-signal")
        ISDBtEngine.sendSignalWeak(false)

        ISDBtEngine.sendStartSearch()
        ISDBtEngine.sendHandoverChannel(1, 27)
        stop("08-station-search")
        ISDBtEngine.sendStopSearch()

        ISDBtEngine.sendStartScan()
        ISDBtEngine.sendSearchPercent(70)
        stop("09-all-scan")
        ISDBtEngine.sendStopScan()

        liveTv()
        ISDBtEngine.sendToastMessage(stringInfo.strMsg_NO_ASSIGNED_CHANNEL_MSG)
        ISDBtEngine.sendToastMessage(stringInfo.strMsg_NO_AUDIO_MSG)
        ISDBtEngine.sendSettingInfoMesssage(stringInfo.strApp_SUBTITLE_SETTINGS + " : " + stringInfo.strApp_ON)
        stop("10-toasts")

        liveTv()
        ISDBtEngine.sendEwsNotifyMessage(stringInfo.strMsg_SWITCH_EWS_MSG)
        stop("11-emergency-toast")
        player.hideEwsToastPopup()

        ISDBtEngine.sendEwsReceived(1024)
        stop("12-emergency-question")
        root.showHideSystemPopup(false)

        liveTv()
        root.showHideHDMIMode(true)
        stop("13-hdmi-question")
        root.showHideHDMIMode(false)

        root.hdmiCautionVisible = true
        stop("14-hdmi-caution")
        root.hdmiCautionVisible = false

        ISDBtData.nAntennaState = 1
        stop("15-antenna-short")
        ISDBtData.nAntennaState = 0

        liveTv()
        root.showHideVolumeBar(false)
        fillLists()
        ISDBtData.nCurrStationIndex = 2
        root.setAppMainScreen("ISDBtStationListMain", true)
        stop("16-station-list")
        // Down past the last row on screen: the list follows its cursor.
        var stationList = Finder.find(root, "stationListMain")
        for (var down = 0; down < 4; ++down)
            stationList.downKeyPressed()
        stop("16a-station-list-last-row")
        ISDBtData.nCurrStationIndex = 0
        ISDBtData.nCurrStationIndex = 2
        // The volume keys and the audio key answer over every screen.
        root.showHideVolumeBar(true)
        ISDBtEngine.sendSettingInfoMesssage(stringInfo.strMsg_NO_AUDIO_MSG)
        stop("16b-station-list-volume-audio")
        root.showHideSystemToastPopup(false)
        root.showHideVolumeBar(false)
        ISDBtData.sCurrChName = "Channel 4"
        root.epgGethering = true
        root.setAppMainScreen("ISDBtEpgListMain", true)
        stop("17-programme-guide-acquiring")
        ISDBtEngine.sendEndEpgRefresh()
        var guide = Finder.find(root, "epgListMain")
        guide.listView.currentIndex = 1
        stop("17-programme-guide")
        // A station name longer than the table band has room for.
        ISDBtData.sCurrChName = "Canal Cultural HD Principal da Grande Regiao Metropolitana"
        stop("17a-programme-guide-long-name")
        ISDBtData.sCurrChName = "Channel 4"
        // Down to the last programme, past the last row on screen.
        for (down = 0; down < 7; ++down)
            guide.downKeyPressed()
        stop("17a2-programme-guide-last-row")
        guide.listView.currentIndex = 1
        guide.listView.positionViewAtBeginning()
        root.showHideVolumeBar(true)
        stop("17b-programme-guide-volume")
        root.showHideVolumeBar(false)
        guide.clickOrKeySelected(systemInfo.inputKey)
        stop("17-programme-guide-menu")
        guide.popupMenu.menuItemSelected("", 0)
        stop("17-programme-details")
        root.backKeyProcessing()
        guide.clickOrKeySelected(systemInfo.inputKey)
        guide.popupMenu.menuItemSelected("", 1)
        var jump = root.screenItem("ISDBtDaySettingMain")
        jump.downKeyPressed()
        jump.rightKeyPressed()
        stop("17-date-time-jump")
        root.backKeyProcessing()
        root.setAppMainScreen("ISDBtSetupMain", true)
        stop("18-settings")
        var setup = Finder.find(root, "setupMain")
        ISDBtData.sSwVer = "1.2.0"
        ISDBtData.sMicomVer = "M0.9"
        setup.currentTab = 1
        setup.focusOnList = true
        stop("18b-settings-watch")
        setup.currentTab = 2
        stop("18c-settings-other")
        setup.setRow(3)
        setup.openPopup()
        var popup
        stop("18d-settings-popup")
        // The cursor moved off the stored choice.
        popup = Finder.find(setup, "setupPopup")
        popup.moveCurrentIndex(true)
        stop("18d1-settings-popup-cursor-moved")
        // A choice wider than the screen: the menu's frame keeps to the
        // screen's margins and the choice is cut.
        popup.menuModel = popup.menuModel.concat([{ name: "Always on, with the last channel, its captions and its "
                                                          + "audio language kept for the next start", value: 9 }])
        stop("18d2-settings-popup-long-choice")
        setup.closeDialog()
        setup.setRow(1)
        setup.actOnRow()
        setup.upDown(false)
        stop("18e-settings-edit")
        setup.initializeView()
        setup.focusOnList = true
        setup.actOnRow()
        stop("18f-settings-scan-question")
        // Yes: the scan runs on the live-TV screen's scan panel.
        setup.answer(true)
        ISDBtEngine.sendRefreshScan()
        ISDBtEngine.sendSearchPercent(55)
        stop("18f2-settings-refresh-scan")
        ISDBtEngine.sendStopScan()
        ISDBtEngine.sendAdditionalScan()
        ISDBtEngine.sendSearchPercent(20)
        stop("18f3-settings-additional-scan")
        ISDBtEngine.sendStopScan()
        root.setAppMainScreen("ISDBtSetupMain", true)
        setup.currentTab = 2
        setup.focusOnList = true
        setup.setRow(setup.rows.map(function(row) { return row.id }).indexOf("reset"))
        setup.actOnRow()
        stop("18g-settings-reset-question")
        setup.closeDialog()
        setup.currentTab = 0
        setup.setRow(setup.rows.map(function(row) { return row.id }).indexOf("antennaLevel"))
        setup.actOnRow()
        stop("18h-settings-antenna-level")
        setup.closeDialog()
        root.gotoMainScreen()

        switchLanguage(0)
        liveTv()
        ISDBtEngine.sendStartScan()
        ISDBtEngine.sendSearchPercent(30)
        stop("19-all-scan-japanese")
        ISDBtEngine.sendStopScan()
        switchLanguage(2)
        liveTv()
        ISDBtEngine.sendSignalWeak(true)
        stop("20-weak-signal-korean")
        ISDBtEngine.sendSignalWeak(false)
        switchLanguage(language)

        engineeringAndFactory()
        testTranslator.remove()
    }
}
