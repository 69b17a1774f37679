import QtQuick 2.6
import "../JavaScript/TextCut.js" as TextCut

// One line (or a wrapped block) of text in the application font.
Item {
    id: idBaseText
    property string mText: ""
    property int mTextSize: systemInfo.normalFontSize
    property color mTextColor: colorInfo.defaultTextColor
    property int mHorizontalAlies: Text.AlignLeft
    property int mVAlign: Text.AlignVCenter
    property int mElide: Text.ElideNone
    property bool mWrap: false
    property bool mOutline: false
    property bool mTextBold: false
    readonly property real paintedWidth: idText.paintedWidth
    readonly property real paintedHeight: idText.paintedHeight
    // The text as it shows: cut with dots where it does not fit.
    readonly property string shownText: idText.text

    readonly property bool cuts: mElide !== Text.ElideNone && !mWrap
    // The whole text's width, whatever the cut shows, so that a box sized
    // from it does not shrink with its own cut.
    implicitWidth: cuts ? idWhole.advanceWidth : idText.implicitWidth
    implicitHeight: idText.implicitHeight

    FontMetrics { id: idMetrics; font: idText.font }
    TextMetrics { id: idWhole; font: idText.font; text: idBaseText.cuts ? idBaseText.mText : "" }

    Text {
        id: idText
        anchors.fill: parent
        text: idBaseText.cuts ? TextCut.cut(idMetrics, idBaseText.mText, width) : idBaseText.mText
        color: idBaseText.mTextColor
        font.family: systemInfo.fontOzb
        font.pixelSize: idBaseText.mTextSize
        font.bold: idBaseText.mTextBold
        horizontalAlignment: idBaseText.mHorizontalAlies
        verticalAlignment: idBaseText.mVAlign
        elide: idBaseText.mElide
        wrapMode: idBaseText.mWrap ? Text.Wrap : Text.NoWrap
        style: idBaseText.mOutline ? Text.Outline : Text.Normal
        styleColor: colorInfo.black
    }
}
