import QtQuick 2.6
import "../Base"

// A titled engineering panel: the title line, then the panel's rows. They
// keep a gap at the right, where the next panel's texts begin: a row cut at
// the panel's edge would otherwise run into them.
Item {
    id: idPanel
    property string title: ""
    property color textColor: colorInfo.engTextColor
    default property alias content: idContent.data
    readonly property alias titleText: idTitle.mText
    // The width its rows need to show whole (set by a panel of rows), and
    // the panel's with its title and the gap at its right.
    property int rowsWidth: 0
    readonly property int wholeWidth: Math.ceil(Math.max(rowsWidth, idTitle.implicitWidth)) + systemInfo.engTextGap

    BaseText {
        id: idTitle
        objectName: "engLabel"
        width: parent.width - systemInfo.engTextGap
        height: systemInfo.engTitleHeight
        mText: idPanel.title
        mTextSize: systemInfo.engFontSize
        mTextColor: idPanel.textColor
        mTextBold: true
        mElide: Text.ElideRight
    }
    Item {
        id: idContent
        anchors.top: idTitle.bottom
        anchors.bottom: parent.bottom
        width: parent.width - systemInfo.engTextGap
    }
}
