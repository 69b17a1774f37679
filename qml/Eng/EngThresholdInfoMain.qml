import QtQuick 2.6

// "THRESHOLD INFO" panel: the switching conditions of the current automatic
// segment mode and the engine's running counts, each beside the count that
// switches; a fixed mode has none, and its one row says so. Plain automatic
// mode has no PER sign of its own for the one-seg to full-seg direction (a
// CNR level governs it there); its line shows the other direction's sign.
EngPanel {
    id: idInfo
    readonly property int segMode: ISDBtData.nSegMode
    readonly property bool automatic: segMode >= 2 && segMode <= 4

    function condition(sign, period) {
        return "PER " + (sign === 0 ? "!=" : "==") + " 0" + " | " + period + " s"
    }
    // The running count, and the count it must pass for the switch.
    function count(exceeded, needed) {
        return exceeded + " (> " + needed + ")"
    }
    readonly property string upLine: segMode === 3
                                     ? condition(ISDBtThreshold.nPerSignOp1Auto1toF, ISDBtThreshold.nPeriodOp1Auto1toF)
                                     : segMode === 4
                                       ? condition(ISDBtThreshold.nPerSignOpFAuto1toF, ISDBtThreshold.nPeriodOpFAuto1toF)
                                       : condition(ISDBtThreshold.nPerSignAutoFto1, ISDBtThreshold.nPeriodAuto1toF)
    readonly property int upCount: segMode === 3 ? ISDBtThreshold.nCountOp1Auto1toF
                                   : segMode === 4 ? ISDBtThreshold.nCountOpFAuto1toF
                                                   : ISDBtThreshold.nCountAuto1toF
    readonly property string downLine: segMode === 3
                                       ? condition(ISDBtThreshold.nPerSignOp1AutoFto1, ISDBtThreshold.nPeriodOp1AutoFto1)
                                       : segMode === 4
                                         ? condition(ISDBtThreshold.nPerSignOpFAutoFto1, ISDBtThreshold.nPeriodOpFAutoFto1)
                                         : condition(ISDBtThreshold.nPerSignAutoFto1, ISDBtThreshold.nPeriodAutoFto1)
    readonly property int downCount: segMode === 3 ? ISDBtThreshold.nCountOp1AutoFto1
                                     : segMode === 4 ? ISDBtThreshold.nCountOpFAutoFto1
                                                     : ISDBtThreshold.nCountAutoFto1

    title: "THRESHOLD INFO" + " (" + idEngMain.getStringSettingSegMode(segMode) + ")"

    EngItemGroup {
        objectName: "thresholdInfoRows"
        width: parent.width
        leftRatio: 3
        textColor: idInfo.textColor
        names: idInfo.automatic ? ["1Seg >> FSeg", "PER count", "FSeg >> 1Seg", "PER count"] : ["Switching"]
        values: idInfo.automatic ? [idInfo.upLine, idInfo.count(ISDBtThreshold.nExceededCountAuto1toF, idInfo.upCount),
                                    idInfo.downLine,
                                    idInfo.count(ISDBtThreshold.nExceededCountAutoFto1, idInfo.downCount)]
                                 : ["None in a fixed mode"]
    }
}
