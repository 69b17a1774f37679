import QtQuick 2.6
import "../Base"

// "THRESHOLD SETTING" panel: the editor of the current segment mode. Shown,
// it hands the key focus to that editor. A fixed mode never switches, so it
// has no thresholds: the panel says so instead of standing empty.
FocusScope {
    id: idSetting
    property color textColor: colorInfo.black
    readonly property int segMode: ISDBtData.nSegMode
    readonly property var editor: segMode === 2 ? idAuto : segMode === 3 ? idAuto1Seg : segMode === 4 ? idAutoFSeg : null

    signal selectPressed()

    function focusEditor() {
        if (!visible)
            return
        if (editor)
            editor.forceActiveFocus()
        else
            forceActiveFocus()
    }

    onVisibleChanged: focusEditor()
    onEditorChanged: focusEditor()

    EngPanel {
        anchors.fill: parent
        title: "THRESHOLD SETTING"
        textColor: idSetting.textColor

        BaseText {
            objectName: "thresholdFixedNote"
            width: parent.width
            visible: idSetting.editor === null
            mText: "Nothing to edit: only the Auto modes switch"
            mTextSize: systemInfo.engFontSize
            mTextColor: idSetting.textColor
            mWrap: true
        }
        EngThresholdAuto {
            id: idAuto
            objectName: "thresholdAuto"
            anchors.fill: parent
            visible: idSetting.segMode === 2
            onSelectPressed: idSetting.selectPressed()
        }
        EngThresholdAuto1Seg {
            id: idAuto1Seg
            objectName: "thresholdAuto1Seg"
            anchors.fill: parent
            visible: idSetting.segMode === 3
            onSelectPressed: idSetting.selectPressed()
        }
        EngThresholdAutoFSeg {
            id: idAutoFSeg
            objectName: "thresholdAutoFSeg"
            anchors.fill: parent
            visible: idSetting.segMode === 4
            onSelectPressed: idSetting.selectPressed()
        }
    }
}
