import QtQuick 2.6
import QtTest 1.1
import "../../qml/Common"
import "Finder.js" as Finder

// The station list inside the root window, driven by the remote's keys: the
// current row on opening and on the engine's refresh, wrapping moves that
// keep the current row on screen, the row texts and the tune on select
// (ctest runs it at 480P, 720P and 1080P).
Item {
    id: idTop
    width: DEVICE_WIDTH
    height: DEVICE_HEIGHT

    Loader {
        id: idLoader
        anchors.fill: parent
        source: "../../qml/main.qml"
    }
    property var root: idLoader.item
    property var screen: root ? Finder.find(root, "stationListMain") : null
    property var list: screen ? screen.listView : null
    StringInfo { id: stringInfo }
    // Reads the colours of a skin picture.
    Canvas {
        id: idSkinReader
        width: 16
        height: 16
        visible: false
        renderStrategy: Canvas.Immediate
    }

    TestCase {
        name: "StationList"
        when: windowShown && idLoader.status === Loader.Ready

        function initTestCase() {
            ISDBtData.bInitialized = true
            ISDBtData.nCurrStationListCnt = 4
        }

        function init() {
            root.gotoMainScreen()
            ISDBtEngine.reset()
            testModels.clearAll()
            // Held keys: the first repeat comes at once, the tests step the rest.
            root.longKeyInterval = 3600000
            root.cancelKeys()
            root.forceActiveFocus()
            Finder.find(root, "playerMain").forceActiveFocus()
            var stations = [
                { RemoconID: 1, SubChannel: 1, DispSubChannel: 1, ChannelNumber: 13, NetworkID: 1, TSName: "One", ProgramName: "News" },
                { RemoconID: 1, SubChannel: 2, DispSubChannel: 2, ChannelNumber: 13, NetworkID: 1, TSName: "One 2", ProgramName: "" },
                { RemoconID: 3, SubChannel: 1, DispSubChannel: 1, ChannelNumber: 20, NetworkID: 3, TSName: "Three", ProgramName: "Film" },
                { RemoconID: 5, SubChannel: 1, DispSubChannel: 1, ChannelNumber: 22, NetworkID: 5, TSName: "Five", ProgramName: "Quiz" },
            ]
            for (var i = 0; i < stations.length; ++i)
                testModels.stations.append(stations[i])
        }

        // Opens the list with the channel-list key.
        function open(index) {
            ISDBtData.nCurrStationIndex = index
            keyClick(Qt.Key_Q)
            compare(root.state, "ISDBtStationListMain")
            verify(screen.visible)
            verify(screen.activeFocus)
        }

        // A key held until the first repeat, then let go.
        function hold(key) {
            keyPress(key)
            keyPress(key, Qt.ShiftModifier)
            tryCompare(root, "longKeyCnt", 1)
            keyRelease(key)
        }

        function test_openingSelectsTheCurrentStationElseRowZero_data() {
            return [
                { tag: "current", index: 2, row: 2 },
                { tag: "none", index: -1, row: 0 },
                { tag: "beyond", index: 9, row: 0 },
            ]
        }
        function test_openingSelectsTheCurrentStationElseRowZero(data) {
            open(data.index)
            compare(list.currentIndex, data.row)
        }

        function test_movesWrapAtBothEnds() {
            open(0)
            keyClick(Qt.Key_U)
            compare(list.currentIndex, 3)
            keyClick(Qt.Key_M)
            compare(list.currentIndex, 0)
            keyClick(Qt.Key_M)
            compare(list.currentIndex, 1)
            // A held key moves on its press and again on each repeat.
            hold(Qt.Key_U)
            compare(list.currentIndex, 3)
            hold(Qt.Key_M)
            compare(list.currentIndex, 1)
        }

        // Whether the current row lies wholly inside the list's view.
        function currentRowShown() {
            var item = list.currentItem
            if (!item)
                return false
            var top = list.mapFromItem(item, 0, 0).y
            return top >= -0.5 && top + item.height <= list.height + 0.5
        }

        // Ten stations, more than one screen holds at any resolution.
        function test_theCurrentRowStaysOnScreenAsItMoves() {
            testModels.clearAll()
            for (var i = 1; i <= 10; ++i)
                testModels.stations.append({ RemoconID: i, SubChannel: 1, DispSubChannel: 1, ChannelNumber: 12 + i,
                                             NetworkID: i, TSName: "Station " + i, ProgramName: "Programme " + i })
            verify(10 > systemInfo.defaultCntOnScreen)
            open(0)
            list.forceLayout()
            var row
            // Down past the last row on screen to the last row, then round to
            // the first and back up past the top to the last again.
            for (row = 1; row < 10; ++row) {
                keyClick(Qt.Key_M)
                compare(list.currentIndex, row)
                verify(currentRowShown(), "down to row " + row)
            }
            keyClick(Qt.Key_M)
            compare(list.currentIndex, 0)
            verify(currentRowShown(), "down wrapped to the first row")
            keyClick(Qt.Key_U)
            compare(list.currentIndex, 9)
            verify(currentRowShown(), "up wrapped to the last row")
            for (row = 8; row >= 0; --row) {
                keyClick(Qt.Key_U)
                compare(list.currentIndex, row)
                verify(currentRowShown(), "up to row " + row)
            }
            // A held key moves the same way (on its press and its repeat);
            // select acts on the row shown.
            hold(Qt.Key_U)
            compare(list.currentIndex, 8)
            verify(currentRowShown(), "a held up key wrapped round to row 8")
            keyClick(Qt.Key_J)
            compare(ISDBtEngine.callsOf("execChangeChannel"), [[9, 1]])
        }

        function test_refreshClearsTheCurrentRowUntilItEnds() {
            open(3)
            ISDBtEngine.sendRefreshStaionListStart()
            compare(list.currentIndex, -1)
            ISDBtData.nCurrStationIndex = 1
            ISDBtEngine.sendRefreshStaionListEnd()
            compare(list.currentIndex, 1)
        }

        function test_selectTunesTheRowsStationFromLiveTv() {
            open(0)
            keyClick(Qt.Key_M)
            keyClick(Qt.Key_J)
            compare(ISDBtEngine.callsOf("execChangeChannel"), [[1, 2]])
            compare(root.state, "ISDBtPlayerMain")
            verify(root.isChChangeByRemocon)
        }

        function test_touchMakesARowCurrentThenTunesIt() {
            open(0)
            list.forceLayout()
            var h = systemInfo.listItemHeight
            mouseClick(list, 20, 2 * h + h / 2)
            compare(list.currentIndex, 2, "a touch on another row only makes it current")
            compare(ISDBtEngine.countOf("execChangeChannel"), 0)
            mouseClick(list, 20, 2 * h + h / 2)
            compare(ISDBtEngine.callsOf("execChangeChannel"), [[3, 1]])
            compare(root.state, "ISDBtPlayerMain")
        }

        function test_rowsShowTheSubChannelOnlyForSharedKeysAndLogosOnFirstSubChannels_data() {
            return [
                { tag: "shared key", count: 2, texts: ["1 -1", "1 -2"] },
                { tag: "own key", count: 1, texts: ["1", "1"] },
            ]
        }
        function test_rowsShowTheSubChannelOnlyForSharedKeysAndLogosOnFirstSubChannels(data) {
            ISDBtEngine.results = { getCountOfRemoconID: data.count }
            open(0)
            list.forceLayout()
            var texts = [], logos = []
            for (var row = 0; row < 2; ++row) {
                if (row > 0)
                    keyClick(Qt.Key_M)
                compare(list.currentIndex, row)
                texts.push(Finder.find(list.currentItem, "remoconText").mText)
                logos.push(Finder.find(list.currentItem, "stationLogo").visible)
            }
            compare(texts, data.texts)
            compare(logos, [true, false])
        }

        // WCAG contrast ratio of two colours.
        function contrast(a, b) {
            function lum(c) {
                function lin(v) { return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4) }
                return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b)
            }
            var la = lum(a), lb = lum(b)
            return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
        }

        // The number badge reads clearly on every row, the current one and
        // the others: its text stands out from the badge's skin.
        function test_theNumberBadgeIsReadableOnEveryRow() {
            ISDBtEngine.results = { getCountOfRemoconID: 2 }
            open(0)
            list.forceLayout()
            for (var row = 0; row < 2; ++row) {
                var item = list.itemAtIndex(row)
                var badge = Finder.find(item, "remoconBadge")
                var text = Finder.find(item, "remoconText")
                // The skin's colour at its middle, where the number stands.
                var source = String(badge.source)
                idSkinReader.loadImage(source)
                tryVerify(function() { return idSkinReader.isImageLoaded(source) }, 5000, source)
                var ctx = idSkinReader.getContext("2d")
                ctx.clearRect(0, 0, idSkinReader.width, idSkinReader.height)
                ctx.drawImage(source, 0, 0, idSkinReader.width, idSkinReader.height)
                var d = ctx.getImageData(idSkinReader.width / 2, idSkinReader.height / 2, 1, 1).data
                var skin = Qt.rgba(d[0] / 255, d[1] / 255, d[2] / 255, 1)
                var ratio = contrast(text.mTextColor, skin)
                verify(ratio >= 4.5, "row " + row + (row === list.currentIndex ? " (current)" : "") + ": "
                       + text.mTextColor + " on " + skin + " has a contrast of " + ratio.toFixed(2))
            }
        }

        function test_logoReloadsForItsChannelAndOnANewNetwork() {
            open(0)
            list.forceLayout()
            var asked = ISDBtEngine.countOf("getStationLogoPath")
            ISDBtEngine.sendChannelLogoUpdated(13, 0x7fe0)
            compare(ISDBtEngine.countOf("getStationLogoPath"), asked + 1, "only the first sub-channel row shows a logo")
            ISDBtEngine.sendChannelLogoUpdated(99, 0x7fe0)
            compare(ISDBtEngine.countOf("getStationLogoPath"), asked + 1)
            testModels.stations.setProperty(2, "NetworkID", 0x7fe1)
            compare(ISDBtEngine.countOf("getStationLogoPath"), asked + 2)
        }

        function test_backOrTheListKeyAgainReturnsToLiveTv_data() {
            return [
                { tag: "back", key: Qt.Key_D },
                { tag: "channel-list key", key: Qt.Key_Q },
            ]
        }
        function test_backOrTheListKeyAgainReturnsToLiveTv(data) {
            open(0)
            keyClick(data.key)
            compare(root.state, "ISDBtPlayerMain")
            verify(!screen.visible)
            compare(ISDBtEngine.countOf("execChangeChannel"), 0)
        }
    }
}
