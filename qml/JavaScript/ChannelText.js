.pragma library
// How a channel's numbers are written on the screens.

// The three-digit channel number, zero-padded below 100 ("007", "042", "123").
function threeDigit(n) {
    var s = String(n)
    while (s.length < 3)
        s = "0" + s
    return s
}

// The remote key with the displayed sub-channel where the key has several
// stations, written as the status bar draws it: key, hyphen, sub-channel
// ("4-2"); a key of one station alone ("4").
function remoconText(remoconID, dispSubChannel, shared) {
    return shared ? remoconID + "-" + dispSubChannel : String(remoconID)
}
