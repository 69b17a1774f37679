import QtQuick 2.6
import "../Base"

// One engineering row: name, ":" and the value, elided at the right; a
// highlighted row stands on a light-pink band. The ":" keeps a gap after
// the name's column, so that a name as long as its column never touches it.
// The panels give a row room for its name and its value; only a text value
// (a name from the broadcast) may be longer than that and show cut.
Item {
    id: idEngItem
    property string mName: ""
    property string mValue: ""
    property bool mHighlight: false
    // The value is a text of any length rather than a word or a figure.
    property bool mTextValue: false
    // Width of the name column in tenths of the row.
    property int leftRatio: 5
    // The name column; a group widens it to its longest name.
    property int nameWidth: Math.floor(width * leftRatio / 10)
    property color textColor: colorInfo.engTextColor
    // The value as it shows (cut with dots where it does not fit).
    readonly property alias shownValue: idValue.shownText

    height: systemInfo.engDelegateHeight

    Rectangle {
        anchors.fill: parent
        visible: idEngItem.mHighlight
        color: colorInfo.lightpink
        opacity: colorInfo.opBgOpacity
    }
    BaseText {
        id: idName
        objectName: "engLabel"
        width: idEngItem.nameWidth
        height: parent.height
        mText: idEngItem.mName
        mTextSize: systemInfo.engFontSize
        mTextColor: idEngItem.textColor
        mElide: Text.ElideRight
    }
    BaseText {
        id: idSeparator
        anchors.left: idName.right
        anchors.leftMargin: systemInfo.engTextGap
        // Whole pixels, so that the value keeps the room its group measured.
        width: Math.ceil(implicitWidth) + systemInfo.engTextGap
        height: parent.height
        mText: ":"
        mTextSize: systemInfo.engFontSize
        mTextColor: idEngItem.textColor
    }
    BaseText {
        id: idValue
        objectName: idEngItem.mTextValue ? "engText" : "engValue"
        anchors.left: idSeparator.right
        anchors.right: parent.right
        height: parent.height
        mText: idEngItem.mValue
        mTextSize: systemInfo.engFontSize
        mTextColor: idEngItem.textColor
        mElide: Text.ElideRight
    }
}
