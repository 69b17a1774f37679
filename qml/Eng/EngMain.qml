import QtQuick 2.6
import "../Base"

// Engineering overlay over live TV: the station and channel tables, the
// current service, the settings, the latest signal sample and, in threshold
// mode, the segment-switching thresholds with their editor. Back closes it
// and Select switches threshold mode, wherever the focus is inside it. The
// root window keeps the overlay's state (shown, threshold mode).
BaseComponent {
    id: idEngMain
    objectName: "engMain"
    width: systemInfo.lcdWidth
    height: systemInfo.lcdHeight
    z: systemInfo.windowZ_max

    readonly property bool hasRoot: typeof idAppMain !== "undefined" && idAppMain !== null
    readonly property bool thresholdMode: hasRoot && idAppMain.bEngThresholdMode
    readonly property int hMargin: 40
    readonly property int vMargin: 20

    // --- value-to-text ---

    // The words of each setting and state; a value outside its table shows
    // "Unknown".
    readonly property var settingModes: ({ 0: "HOME", 1: "DRIVE", 2: "OTHER" })
    readonly property var segModes: ({ 0: "FSeg", 1: "1Seg", 2: "Auto", 3: "AutoOp1", 4: "AutoOpF" })
    readonly property var availableSegTypes: ({ 0: "FSeg", 1: "1Seg", 2: "Dual" })
    readonly property var bilingualModes: ({ 0: "MAIN", 1: "SUB", 2: "BOTH" })
    readonly property var audioModes: ({ 1: "Mono", 2: "Dual", 3: "Stereo" })
    readonly property var audioIndexes: ({ 0: "ES_1", 1: "ES_2", 2: "ES_3" })
    readonly property var audioSelections: ({ 0: "LEFT", 1: "RIGHT", 2: "LEFT/RIGHT" })
    readonly property var signalLevels: ({ 0: "Weak", 1: "Lev1", 2: "Lev2", 3: "Lev3", 4: "Lev4", 5: "Lev5" })
    readonly property var antennaStates: ({ 0: "Connect", 1: "Short", 2: "Disconnect" })
    // The settings store's and the output's numbering.
    readonly property var hdmiModes: ({ 0: "1080P", 1: "720P", 2: "480P" })

    function pick(table, v) { return table[v] !== undefined ? table[v] : "Unknown" }
    // Every word the tables give, for a panel that must hold any of them.
    function wordsOf(tables) {
        var words = []
        for (var i = 0; i < tables.length; ++i)
            for (var key in tables[i])
                words.push(tables[i][key])
        return words
    }
    function getStringType(v) { return String(v) }
    function getStringTypeDouble(v, n) { return Number(v).toFixed(n) }
    function getStringSettingMode(v) { return pick(settingModes, v) }
    function getStringSettingSegMode(v) { return pick(segModes, v) }
    function getStringAvailableSegType(v) { return pick(availableSegTypes, v) }
    function getStringSettingBilingualMode(v) { return pick(bilingualModes, v) }
    function getStringSettingOnOff(v) { return v === 1 ? "ON" : "OFF" }
    // The background search is on for the current channel (1) and for all
    // channels (2).
    function getStringBackgroundSearch(v) { return v >= 1 ? "ON" : "OFF" }
    function getStringSettingSearchType(v) { return v === 1 ? "RELAY" : "REL/AFF" }
    function getStringSegType(v) { return v === 1 ? "1Seg" : "FSeg" }
    function getStringAudioMode(v) { return pick(audioModes, v) }
    function getStringAudioIndex(v) { return pick(audioIndexes, v) }
    function getStringAudioSel(v) { return pick(audioSelections, v) }
    function getStringSignalLevel(v) { return pick(signalLevels, v) }
    function getStringEnabled2TS(v) { return v === 0 ? "1TS" : "2TS" }
    function getStringAntenna(v) { return pick(antennaStates, v) }
    function getStringHdmiMode(v) { return pick(hdmiModes, v) }

    // --- keys ---

    function toggleThresholdMode() {
        if (hasRoot)
            idAppMain.bEngThresholdMode = !idAppMain.bEngThresholdMode
    }
    function close() {
        if (!hasRoot)
            return
        var app = idAppMain
        app.showHideEngInfo(false)
        app.focusCurrentScreen()
    }

    onBackKeyPressed: close()
    onClickOrKeySelected: toggleThresholdMode()
    Component.onCompleted: forceActiveFocus()

    Rectangle {
        anchors.fill: parent
        color: colorInfo.black
        opacity: colorInfo.engOpacity
    }
    Item {
        id: idArea
        x: idEngMain.hMargin
        y: idEngMain.vMargin
        width: parent.width - 2 * idEngMain.hMargin
        height: parent.height - 2 * idEngMain.vMargin
        readonly property int topHeight: Math.floor(height / 3)
        readonly property int tenth: Math.floor(width / 10)

        // The threshold panels stand over the station and channel lists; the
        // station list, wider than they are, would show its rows' ends
        // beside them, cut at their edge.
        EngStationMain {
            objectName: "engStation"
            width: 5 * idArea.tenth
            height: idArea.topHeight
            visible: !idEngMain.thresholdMode
        }
        EngInfoMain {
            objectName: "engInfo"
            x: 5 * idArea.tenth
            width: idArea.width - x
            height: idArea.topHeight
        }
        // The lower panels keep two tenths of the width each, or what their
        // widest row needs where that is more (at 480P a word such as
        // "LEFT/RIGHT" needs more); the channel list takes what is left.
        readonly property int panelWidth: 2 * tenth
        EngChannelMain {
            objectName: "engChannel"
            y: idArea.topHeight
            width: idSetting.x
            height: idArea.height - y
            visible: !idEngMain.thresholdMode
        }
        EngSettingInfoMain {
            id: idSetting
            objectName: "engSetting"
            x: idCurrent.x - width
            y: idArea.topHeight
            width: Math.max(idArea.panelWidth, wholeWidth)
            height: idArea.height - y
        }
        EngCurrentInfoMain {
            id: idCurrent
            objectName: "engCurrent"
            x: idSignal.x - width
            y: idArea.topHeight
            width: Math.max(idArea.panelWidth, wholeWidth)
            height: idArea.height - y
        }
        EngSignalInfoMain {
            id: idSignal
            objectName: "engSignal"
            x: idArea.width - width
            y: idArea.topHeight
            width: Math.max(idArea.panelWidth, wholeWidth)
            height: idArea.height - y
        }

        // Threshold mode: both threshold panels over the lists.
        // Its backdrop ends a gap short of the SETTING panel's texts.
        Item {
            id: idThreshold
            objectName: "engThreshold"
            width: idSetting.x - systemInfo.engTextGap
            height: idArea.height
            visible: idEngMain.thresholdMode
            onVisibleChanged: if (!visible) idEngMain.forceActiveFocus()

            Rectangle {
                anchors.fill: parent
                color: colorInfo.whitesmoke
            }
            EngThresholdInfoMain {
                objectName: "engThresholdInfo"
                width: parent.width
                height: idArea.topHeight
                textColor: colorInfo.black
            }
            EngThresholdSettingMain {
                objectName: "engThresholdSetting"
                y: idArea.topHeight
                width: parent.width
                height: parent.height - y
                visible: idThreshold.visible
                onSelectPressed: idEngMain.toggleThresholdMode()
            }
        }
    }
}
