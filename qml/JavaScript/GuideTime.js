.pragma library
// How the programme list writes an event's times.

// The end as the list writes it, in the form of the event's own times
// (hour right-aligned in two places, two-digit minutes). An event shorter
// than a day shows its end's clock time, which reads as the next day's
// when it comes before the start (23:30 ~ 0:30). An event of a day or more
// would read as no time at all ("0:00 ~ 0:00"): its end hour is counted on
// from the start date's midnight ("0:00 ~ 24:00", "5:00 ~ 29:00").
function endText(startMJD, startHH, startMM, endMJD, endHH, endMM, endTime) {
    var days = endMJD - startMJD
    var minutes = days * 1440 + (endHH * 60 + endMM) - (startHH * 60 + startMM)
    if (!(minutes >= 1440))
        return endTime
    var hour = String(endHH + 24 * days)
    return (hour.length < 2 ? " " + hour : hour) + ":" + (endMM < 10 ? "0" : "") + endMM
}
