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
    // Share of the width, in tenths, that the name column keeps at least;
    // at 0 it is as wide as the longest name.
    property int leftRatio: 0
    // Texts the rows may show besides their current values (the words of
    // their settings and states), so that the group's width, taken from the
    // widest of them, stays as the values change.
    property var samples: []
    // Rows whose value is a text of any length (a name from the broadcast, a
    // version read from a file): cut with dots where it is longer than the
    // row, and left out of the width the group needs.
    property var textRows: []
    property color textColor: colorInfo.engTextColor
    // The name column: its share of the width, or more where a name needs
    // it, so that every name shows whole and the ":" stay in one column.
    // The binding names the font and the names it measures: the measuring
    // calls alone are not watched.
    readonly property int nameWidth: Math.min(Math.max(Math.floor(width * leftRatio / 10),
                                                       widestName(idMetrics.font, names, count)),
                                              Math.max(0, width - separatorSpace))
    // From a name's column to its value's: the gaps around the ":".
    readonly property int separatorSpace: Math.ceil(idSeparator.advanceWidth) + 2 * systemInfo.engTextGap
    // The width at which every name and every value but the text rows'
    // shows whole, with the name column at its share.
    readonly property int wholeWidth: {
        var name = widestName(idMetrics.font, names, count)
        var value = widestValue(idMetrics.font, values, samples, textRows)
        var packed = name + separatorSpace + value
        if (leftRatio <= 0)
            return packed
        return Math.max(packed, Math.ceil((separatorSpace + value) * 10 / (10 - leftRatio)))
    }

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
    // A text's width on screen: its advance, and room for a last glyph that
    // reaches past it (a "T", by up to about a tenth of the font's size),
    // which Qt would otherwise cut with a dot the font lacks.
    function measure(text) {
        return Math.ceil(idMetrics.advanceWidth(String(text)) + idMetrics.font.pixelSize / 10)
    }
    function widestName(font, texts, rows) {
        var widest = 0
        for (var i = 0; i < Math.min(rows, 15); ++i)
            if (texts[i] !== undefined)
                widest = Math.max(widest, measure(texts[i]))
        return widest
    }
    function widestValue(font, texts, more, cut) {
        var widest = 0
        for (var i = 0; i < Math.min(count, 15); ++i)
            if (texts[i] !== undefined && cut.indexOf(i) < 0)
                widest = Math.max(widest, measure(texts[i]))
        for (i = 0; i < more.length; ++i)
            widest = Math.max(widest, measure(more[i]))
        return widest
    }

    // The value text of row `row` as shown (tests read it).
    function valueAt(row) { return row < idRepeater.count ? idRepeater.itemAt(row).mValue : "" }
    function nameAt(row) { return row < idRepeater.count ? idRepeater.itemAt(row).mName : "" }
    function shownValueAt(row) { return row < idRepeater.count ? idRepeater.itemAt(row).shownValue : "" }

    Repeater {
        id: idRepeater
        model: Math.min(idGroup.count, 15)
        EngItem {
            width: idGroup.width
            mName: idGroup.names[index] !== undefined ? idGroup.names[index] : ""
            mValue: idGroup.values[index] !== undefined ? String(idGroup.values[index]) : ""
            mHighlight: idGroup.highlights[index] === true
            mTextValue: idGroup.textRows.indexOf(index) >= 0
            nameWidth: idGroup.nameWidth
            textColor: idGroup.textColor
        }
    }
}
