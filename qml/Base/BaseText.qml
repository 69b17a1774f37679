import QtQuick 2.6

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

    implicitWidth: idText.implicitWidth
    implicitHeight: idText.implicitHeight

    // The application font has no ellipsis character, and the one-character
    // ellipsis Qt puts at the cut would not show: a text too long for its
    // one-line box is cut here, with three dots, so the cut is seen.
    FontMetrics { id: idMetrics; font: idText.font }
    function cutToWidth(text, room) {
        if (mElide === Text.ElideNone || mWrap || idMetrics.advanceWidth(text) <= room)
            return text
        var dots = "..."
        var low = 0, high = text.length
        while (low < high) {
            var mid = Math.ceil((low + high) / 2)
            if (idMetrics.advanceWidth(text.substring(0, mid) + dots) <= room)
                low = mid
            else
                high = mid - 1
        }
        return text.substring(0, low).replace(/\s+$/, "") + dots
    }

    Text {
        id: idText
        anchors.fill: parent
        text: idBaseText.cutToWidth(idBaseText.mText, width)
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
