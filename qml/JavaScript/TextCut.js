.pragma library
// One-line texts cut to their box with three dots. The application font has
// no ellipsis character, so the one Qt puts at its own cut would not show.

// metrics: a FontMetrics of the text's font; room: the box's width.
function cut(metrics, text, room) {
    // Read the font so that a binding that calls this is evaluated again
    // when the font changes (the measuring calls alone are not watched).
    if (!metrics.font || metrics.advanceWidth(text) <= room)
        return text
    var dots = "..."
    var low = 0, high = text.length
    while (low < high) {
        var mid = Math.ceil((low + high) / 2)
        if (metrics.advanceWidth(text.substring(0, mid) + dots) <= room)
            low = mid
        else
            high = mid - 1
    }
    return text.substring(0, low).replace(/\s+$/, "") + dots
}
