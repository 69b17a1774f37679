import QtQuick 2.6

// A column of up to 15 engineering rows; row i shows names[i], values[i]
// and, when highlights[i] is true, a highlight band.
Column {
    id: idGroup
    property var names: []
    property var values: []
    property var highlights: []
    // Rows shown.
    property int count: names.length
    property int leftRatio: 5
    property color textColor: colorInfo.engTextColor
    // The name column: its share of the width, or more where a name needs
    // it, so that every name shows whole and the ":" stay in one column.
    // The binding names the font and the names it measures: the measuring
    // calls alone are not watched.
    readonly property int nameWidth: Math.min(Math.max(Math.floor(width * leftRatio / 10),
                                                       widestName(idMetrics.font, names, count)),
                                              Math.max(0, width - idSeparator.advanceWidth - 2 * systemInfo.engTextGap))

    FontMetrics {
        id: idMetrics
        font.family: systemInfo.fontOzb
        font.pixelSize: systemInfo.engFontSize
    }
    TextMetrics {
        id: idSeparator
        font: idMetrics.font
        text: ":"
    }
    function widestName(font, texts, rows) {
        var widest = 0
        for (var i = 0; i < Math.min(rows, 15); ++i)
            if (texts[i] !== undefined)
                widest = Math.max(widest, Math.ceil(idMetrics.advanceWidth(String(texts[i]))))
        return widest
    }

    // The value text of row `row` as shown (tests read it).
    function valueAt(row) { return row < idRepeater.count ? idRepeater.itemAt(row).mValue : "" }
    function nameAt(row) { return row < idRepeater.count ? idRepeater.itemAt(row).mName : "" }

    Repeater {
        id: idRepeater
        model: Math.min(idGroup.count, 15)
        EngItem {
            width: idGroup.width
            mName: idGroup.names[index] !== undefined ? idGroup.names[index] : ""
            mValue: idGroup.values[index] !== undefined ? String(idGroup.values[index]) : ""
            mHighlight: idGroup.highlights[index] === true
            nameWidth: idGroup.nameWidth
            textColor: idGroup.textColor
        }
    }
}
