import QtQuick 2.6
import QtTest 1.1
import "shots"

// Every text the screens and overlays show stays inside its box, in the three
// languages, at the screen size the run is given (ctest runs it at 480P, 720P
// and 1080P). At each stop of the screen walk each shown text's painted
// rectangle must lie within the text item itself (a wrapped or elided text
// keeps to its width) and within its box: the nearest frame, skin or filled
// rectangle drawn behind it (a popup frame, a tab, a row), or else the screen.
Item {
    id: idTop
    width: DEVICE_WIDTH
    height: DEVICE_HEIGHT

    ScreenWalk { id: idWalk }
    // Repainted at each stop, so that a frame comes and the rows and columns
    // of the screens, laid out only before a frame, have their sizes.
    Rectangle { id: idTick; width: 1; height: 1; opacity: 0.01 }

    TestCase {
        id: idCase
        name: "TextFits"
        when: windowShown

        // Antialiasing and rounding of fractional positions.
        readonly property real slack: 1

        function isText(item) {
            return item.truncated !== undefined && item.elide !== undefined && item.lineCount !== undefined
                   && item.contentWidth !== undefined
        }
        function isImage(item) {
            return item.fillMode !== undefined && item.sourceSize !== undefined
                   || item.horizontalTileMode !== undefined
        }
        function isFilledRect(item) {
            return item.radius !== undefined && item.color !== undefined && item.border !== undefined
                   && (item.color.a > 0 || !!item.gradient || item.border.width > 0)
        }
        // Draws itself: a picture or a filled rectangle.
        function paints(item) {
            return item.visible && item.opacity > 0 && item.width > 0 && item.height > 0
                   && (isImage(item) || isFilledRect(item))
        }
        // A skin: an item drawn wholly by its pictures and rectangles (a
        // nine-slice frame, a three-slice box).
        function isSkin(item) {
            if (!item.visible || item.width <= 0 || item.height <= 0 || isText(item))
                return false
            if (paints(item))
                return true
            var kids = item.children
            if (kids.length === 0)
                return false
            var drawn = 0
            for (var i = 0; i < kids.length; ++i) {
                if (isText(kids[i]) || (kids[i].children.length > 0 && !paints(kids[i])))
                    return false
                if (paints(kids[i]))
                    ++drawn
            }
            return drawn > 0
        }
        function sceneRect(item) {
            var p = item.mapToItem(idWalk, 0, 0)
            return { x: p.x, y: p.y, w: item.width, h: item.height }
        }
        function contains(r, x, y) {
            return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h
        }
        // Whether sibling `kid` is drawn before (below) sibling `above`.
        function drawnBefore(kid, above, siblings) {
            if (kid.z !== above.z)
                return kid.z < above.z
            for (var i = 0; i < siblings.length; ++i) {
                if (siblings[i] === kid)
                    return true
                if (siblings[i] === above)
                    return false
            }
            return false
        }
        // The box a text is drawn in: going up from the text, the first
        // ancestor that is a skin itself or has skins drawn below the text's
        // branch under the text's centre (the smallest of them). An overlay
        // drawn above a text is not its box.
        function boxOf(text) {
            var r = sceneRect(text)
            var cx = r.x + r.w / 2, cy = r.y + r.h / 2
            var below = text
            for (var a = text.parent; a && a !== idWalk; below = a, a = a.parent) {
                if (isSkin(a))
                    return { item: a, rect: sceneRect(a) }
                var best = null
                for (var i = 0; i < a.children.length; ++i) {
                    var kid = a.children[i]
                    if (kid === below || !isSkin(kid) || !drawnBefore(kid, below, a.children))
                        continue
                    var kr = sceneRect(kid)
                    if (contains(kr, cx, cy) && (!best || kr.w * kr.h < best.rect.w * best.rect.h))
                        best = { item: kid, rect: kr }
                }
                if (best)
                    return best
            }
            return { item: idWalk, rect: sceneRect(idWalk) }
        }
        // What the text paints, in the walk's coordinates.
        function paintedRect(text) {
            var r = sceneRect(text)
            var w = text.contentWidth, h = text.contentHeight
            var x = r.x
            if (text.effectiveHorizontalAlignment === Text.AlignRight)
                x += r.w - w
            else if (text.effectiveHorizontalAlignment === Text.AlignHCenter)
                x += (r.w - w) / 2
            var y = r.y
            if (text.verticalAlignment === Text.AlignBottom)
                y += r.h - h
            else if (text.verticalAlignment === Text.AlignVCenter)
                y += (r.h - h) / 2
            return { x: x, y: y, w: w, h: h }
        }
        function shown(item) {
            for (var a = item; a && a !== idWalk; a = a.parent)
                if (!a.visible || a.opacity <= 0)
                    return false
            return true
        }
        function describe(r) {
            return "[" + Math.round(r.x) + "," + Math.round(r.y) + " " + Math.round(r.w) + "x" + Math.round(r.h) + "]"
        }
        function describeItem(item) {
            var s = String(item)
            var name = item.objectName ? " \"" + item.objectName + "\"" : ""
            return s.substring(0, s.indexOf("(")) + name
        }
        function outside(inner, outer) {
            return inner.x < outer.x - slack || inner.x + inner.w > outer.x + outer.w + slack
        }

        function checkTexts(item, stop, faults) {
            if (!item.visible)
                return
            if (isText(item) && item.text !== "" && shown(item)) {
                var painted = paintedRect(item)
                var own = sceneRect(item)
                var box = boxOf(item)
                var where = "\"" + item.text + "\" at " + stop + ": painted " + describe(painted)
                // Qt's own ellipsis is a character the application font
                // lacks: its cut would not show.
                if (item.truncated && item.lineCount <= 1)
                    faults.push(where + " is cut without a visible ellipsis")
                else if (outside(painted, own))
                    faults.push(where + " is wider than its text item " + describe(own))
                else if (outside(painted, box.rect))
                    faults.push(where + " runs out of its box " + describeItem(box.item) + " " + describe(box.rect))
            }
            var kids = item.children
            for (var i = 0; i < kids.length; ++i)
                checkTexts(kids[i], stop, faults)
        }

        function test_everyShownTextStaysInsideItsBox_data() {
            return [ { tag: "Japanese", language: 0 }, { tag: "English", language: 1 }, { tag: "Korean", language: 2 } ]
        }
        function test_everyShownTextStaysInsideItsBox(data) {
            var resolution = ["480P", "720P", "1080P"][DEVICE_RESOLUTION]
            var faults = []
            idWalk.reload()
            tryVerify(function() { return idWalk.ready }, 5000, "the root window loads again")
            idWalk.run(idCase, data.language, function(stop) {
                idTick.color = Qt.colorEqual(idTick.color, "red") ? "blue" : "red"
                waitForRendering(idTop)
                checkTexts(idWalk.root, stop, faults)
            })
            for (var i = 0; i < faults.length; ++i)
                console.warn(resolution + " " + data.tag + ": " + faults[i])
            compare(faults.length, 0, resolution + " " + data.tag + ": " + faults.length
                    + " texts that do not fit, the first: " + faults[0])
        }
    }
}
