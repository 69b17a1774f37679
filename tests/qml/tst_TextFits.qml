import QtQuick 2.6
import QtTest 1.1
import "shots"
import "../../qml/Base"
import "../../qml/App"
import "../../qml/Eng"

// Every text the screens and overlays show stays inside its box, in the three
// languages, at the screen size the run is given (ctest runs it at 480P, 720P
// and 1080P). At each stop of the screen walk each shown text's painted
// rectangle must lie within the text item itself (a wrapped or elided text
// keeps to its width and height) and within its box: the nearest frame, skin
// or filled rectangle drawn behind it (a popup frame, a tab, a row), or else
// the screen. A box that stands free of the screen's edges lies within the
// screen's margins, and a text drawn straight over the picture is crossed by
// nothing painted, below it or above it (a bar under an overlay's line, a
// panel over part of a list row). Texts side by side on one line keep a gap
// between them: one does not run into the next ("Name…Value"). A box drawn
// by a picture is the shape the picture draws, not its rectangle: a number
// on a round badge keeps off the transparent corners around the round. A label
// (a name of the engineering overlay's rows, a panel's title) shows whole:
// cut with dots it no longer says which figure stands beside it; so does an
// engineering row's value ("Conn..." could be either antenna state), but for
// a text from the broadcast (a programme's name), which may be any length.
Item {
    id: idTop
    width: DEVICE_WIDTH
    height: DEVICE_HEIGHT

    ScreenWalk { id: idWalk }
    // Screens cut down to what each check must see, for the check's own test.
    readonly property string longText: new Array(12).join("A question that wraps onto many lines. ")
    Component {
        id: idFixedFrame
        Item {
            anchors.fill: parent
            BaseImagePopupBox {
                id: idFrame
                anchors.centerIn: parent
                width: systemInfo.popupBoxW
                height: systemInfo.popupBoxH
            }
            BaseText {
                anchors.centerIn: idFrame
                width: idFrame.width - 2 * idFrame.corner
                mText: idTop.longText
                mWrap: true
            }
        }
    }
    Component {
        id: idTallPopup
        Item {
            anchors.fill: parent
            BaseImagePopupBox {
                id: idFrame
                anchors.centerIn: parent
                width: systemInfo.popupBoxW
                height: systemInfo.lcdHeight - systemInfo.mainVMargin
            }
            BaseText {
                anchors.centerIn: idFrame
                mText: "OK"
            }
        }
    }
    Component {
        id: idShortTextItem
        Item {
            anchors.fill: parent
            BaseText {
                width: systemInfo.popupBoxW
                height: systemInfo.normalFontSize
                mText: idTop.longText
                mWrap: true
            }
        }
    }
    Component {
        id: idTextsRunTogether
        Item {
            anchors.fill: parent
            BaseText {
                id: idLeft
                mText: "Canal Vale"
            }
            BaseText {
                anchors.left: idLeft.right
                mText: "Ch Name"
            }
        }
    }
    Component {
        id: idCutLabel
        Item {
            anchors.fill: parent
            EngItem {
                width: 6 * systemInfo.engFontSize
                mName: "SearchTime of the station"
                mValue: "60"
            }
        }
    }
    Component {
        id: idCutValue
        Item {
            anchors.fill: parent
            EngItem {
                width: 12 * systemInfo.engFontSize
                mName: "Antenna"
                mValue: "Disconnected from the tuner"
            }
        }
    }
    // A number wider than the round badge it stands on, on the badge's
    // picture stretched to an oval: its corners stand off the oval.
    Component {
        id: idNumberOffItsBadge
        Item {
            anchors.fill: parent
            Image {
                id: idBadge
                source: imageInfo.img_02_channel_circle
                height: systemInfo.listItemHeight * 0.8
                width: idNumber.paintedWidth + 2 * systemInfo.tableItemMargin
            }
            BaseText {
                id: idNumber
                anchors.fill: idBadge
                mHorizontalAlies: Text.AlignHCenter
                mText: "12 -2"
                mTextColor: colorInfo.textBlack
            }
        }
    }
    Component {
        id: idPanelOverRow
        Item {
            anchors.fill: parent
            BaseText {
                width: systemInfo.popupBoxW
                mText: "A list row under a panel"
            }
            Rectangle {
                width: 2 * systemInfo.normalFontSize
                height: 3 * systemInfo.normalFontSize
                color: "white"
            }
        }
    }

    // Questions longer than any translation, whose frames reach the screen's
    // margins (none in the walk does).
    Component {
        id: idLongSystemQuestion
        BasePopup {
            mText: idTop.longText + idTop.longText
            mSubText: idTop.longText
            btn01Text: "Yes"
            btn02Text: "No"
        }
    }
    Component {
        id: idLongHdmiQuestion
        Item {
            anchors.fill: parent
            // The question's texts, in place of the string table's.
            QtObject {
                id: stringInfo
                property string strApp_CHANGE_RESOLUTION_QUESTION: idTop.longText + idTop.longText
                property string strMsg_AUTO_RESTART_MSG: idTop.longText
                property string strApp_YES: "Yes"
                property string strApp_NO: "No"
            }
            ISDBtConfirmHDMIMode { anchors.fill: parent }
        }
    }

    // Repainted at each stop, so that a frame comes and the rows and columns
    // of the screens, laid out only before a frame, have their sizes.
    Rectangle { id: idTick; width: 1; height: 1; opacity: 0.01 }
    // Reads the pixels of the skins' pictures (none is larger).
    Canvas {
        id: idSkinReader
        width: 640
        height: 640
        visible: false
        renderStrategy: Canvas.Immediate
    }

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
                   || inner.y < outer.y - slack || inner.y + inner.h > outer.y + outer.h + slack
        }
        function overlaps(a, b) {
            return a.x + a.w > b.x + slack && b.x + b.w > a.x + slack
                   && a.y + a.h > b.y + slack && b.y + b.h > a.y + slack
        }
        // A text whose box is the screen, or a backdrop over all of it, is
        // drawn straight over the picture.
        function isBackdrop(r) {
            var s = sceneRect(idWalk)
            return within(s, r)
        }
        // Everything at this stop in the order it is painted (children by
        // their z, in order among equals, after their parent), with each
        // painted item (picture or filled rectangle, as far as it shows) and
        // each popup frame.
        function survey(item, layer, scene) {
            if (!item.visible || item.opacity <= 0)
                return scene
            scene.order.set(item, scene.order.size)
            // What a list clips away (rows scrolled out of its view) is not
            // painted: only the part inside every clipping view counts.
            var shownRect = paints(item) ? clipped(item, sceneRect(item)) : null
            if (shownRect)
                scene.painted.push({ item: item, rect: shownRect, order: scene.order.get(item), layer: layer })
            if (String(item).indexOf("BaseImagePopupBox") === 0)
                scene.popups.push(item)
            var kids = []
            for (var i = 0; i < item.children.length; ++i)
                kids.push({ item: item.children[i], at: i })
            kids.sort(function(a, b) { return a.item.z !== b.item.z ? a.item.z - b.item.z : a.at - b.at })
            for (i = 0; i < kids.length; ++i)
                survey(kids[i].item, layer === null ? kids[i].item : layer, scene)
            return scene
        }
        function layerOf(item) {
            for (var a = item; a && a.parent; a = a.parent)
                if (a.parent === idWalk.root)
                    return a
            return null
        }
        function within(inner, outer) {
            return !outside(inner, outer)
        }
        // How much of what lies below an item it lets through: none when it
        // is opaque enough to hide it.
        function alphaOf(item) {
            var alpha = item.color !== undefined ? item.color.a : 1
            for (var a = item; a && a !== idWalk; a = a.parent)
                alpha *= a.opacity
            return alpha
        }
        function hides(item) { return alphaOf(item) >= 0.5 }
        function opaque(item) { return alphaOf(item) >= 0.9 }
        // A box of another overlay drawn over part of a text in a box (the
        // volume box over a guide bar's line): an overlay stands beside what
        // it does not hide. A dialog centred on the screen is meant to hide.
        function coveredBy(text, rect, scene) {
            var order = scene.order.get(text), layer = layerOf(text)
            for (var i = 0; i < scene.painted.length; ++i) {
                var p = scene.painted[i]
                if (p.order > order && p.layer !== layer && overlaps(rect, p.rect) && !centred(p.rect))
                    return p
            }
            return null
        }
        // A dialog or notice centred on the screen stands in front of it:
        // what it hides at its edges is meant to be hidden.
        function centred(r) {
            var s = sceneRect(idWalk)
            return Math.abs(r.x + r.w / 2 - (s.x + s.w / 2)) <= 2 * slack
                   && Math.abs(r.y + r.h / 2 - (s.y + s.h / 2)) <= 2 * slack
        }
        // What crosses a text drawn straight over the picture: a picture or
        // rectangle that covers part of it from above (a panel over part of
        // a list row), or one of another layer below it that its backdrop
        // lets through (a bar under an overlay's line). Nothing does while
        // something above hides the whole text.
        function crossing(text, rect, scene, backdrop) {
            var order = scene.order.get(text), layer = layerOf(text), found = null
            // A dimmed backdrop still shows what lies below it, the screen's
            // own list as much as another overlay's box.
            var dimmed = backdrop !== idWalk ? scene.order.get(backdrop) : -1
            var floor = backdrop !== idWalk && opaque(backdrop) ? dimmed : -1
            for (var i = 0; i < scene.painted.length; ++i) {
                var p = scene.painted[i]
                if (p.item === backdrop || p.order < floor || !overlaps(rect, p.rect))
                    continue
                var above = p.order > order
                if (within(rect, p.rect)) {
                    if (above)
                        return null
                    continue
                }
                if (!found && (above ? !centred(p.rect) : p.layer !== layer || p.order < dimmed))
                    found = p
            }
            return found
        }
        // A popup's frame stands inside the screen's margins (the visible
        // part of it, where a list clips it).
        function checkPopups(scene, stop, faults) {
            var s = sceneRect(idWalk)
            var room = { x: s.x + systemInfo.mainHMargin, y: s.y + systemInfo.mainVMargin,
                         w: s.w - 2 * systemInfo.mainHMargin, h: s.h - 2 * systemInfo.mainVMargin }
            for (var i = 0; i < scene.popups.length; ++i) {
                var frame = scene.popups[i]
                if (frame.width <= 0 || frame.height <= 0 || !shown(frame))
                    continue
                var r = sceneRect(frame)
                if (outside(r, room))
                    faults.push("a popup frame at " + stop + " " + describe(r) + " runs past the screen's margins "
                                + describe(room))
            }
        }

        // Where an item shows: its rectangle cut by every list or view that
        // clips it (null when nothing of it shows).
        function clipped(item, r) {
            for (var a = item.parent; a && a !== idWalk; a = a.parent) {
                if (!a.clip)
                    continue
                var c = sceneRect(a)
                var x = Math.max(r.x, c.x), y = Math.max(r.y, c.y)
                var w = Math.min(r.x + r.w, c.x + c.w) - x, h = Math.min(r.y + r.h, c.y + c.h) - y
                if (w <= slack || h <= slack)
                    return null
                r = { x: x, y: y, w: w, h: h }
            }
            return r
        }
        // Whether something drawn after a text hides all of it.
        function hidden(text, rect, scene) {
            var order = scene.order.get(text)
            for (var i = 0; i < scene.painted.length; ++i) {
                var p = scene.painted[i]
                if (p.order > order && within(rect, p.rect) && hides(p.item))
                    return true
            }
            return false
        }
        // Whether `upper` stands on a backdrop or in a popup frame drawn over
        // `lower` (a menu over a list): the two are not seen side by side.
        function apart(lower, upper, scene) {
            var i, p
            for (i = 0; i < scene.painted.length; ++i) {
                p = scene.painted[i]
                if (p.order > lower.order && p.order < upper.order && within(upper.rect, p.rect) && hides(p.item))
                    return true
            }
            for (i = 0; i < scene.popups.length; ++i) {
                var frame = scene.popups[i], order = scene.order.get(frame)
                if (order > lower.order && order < upper.order && within(upper.rect, sceneRect(frame)))
                    return true
            }
            return false
        }
        // Two texts on one line keep a gap of about a space between them
        // (a quarter of the smaller font's size): an elided name running
        // into the next column's text reads as one word.
        function checkGaps(scene, stop, faults) {
            var texts = []
            for (var i = 0; i < scene.texts.length; ++i) {
                var t = scene.texts[i]
                var r = clipped(t.item, t.rect)
                if (r && r.w > slack && !hidden(t.item, r, scene))
                    texts.push({ item: t.item, rect: r, order: scene.order.get(t.item) })
            }
            for (i = 0; i < texts.length; ++i) {
                for (var j = i + 1; j < texts.length; ++j) {
                    var a = texts[i], b = texts[j]
                    if (a.order < b.order ? apart(a, b, scene) : apart(b, a, scene))
                        continue
                    var shared = Math.min(a.rect.y + a.rect.h, b.rect.y + b.rect.h) - Math.max(a.rect.y, b.rect.y)
                    if (shared <= slack)
                        continue
                    var left = a.rect.x <= b.rect.x ? a : b, right = left === a ? b : a
                    var gap = right.rect.x - (left.rect.x + left.rect.w)
                    var need = Math.max(2 * slack, Math.min(a.item.font.pixelSize, b.item.font.pixelSize) / 4)
                    if (gap < need)
                        faults.push("\"" + left.item.text + "\" " + describe(left.rect) + " and \"" + right.item.text
                                    + "\" " + describe(right.rect) + " at " + stop + " run into each other (gap "
                                    + Math.round(gap) + ", at least " + Math.ceil(need) + ")")
                }
            }
        }
        // The pixels of a skin picture by its source, read once.
        property var skinPixels: ({})
        function pixelsOf(source, w, h) {
            var key = String(source)
            if (skinPixels[key] === undefined) {
                idSkinReader.loadImage(key)
                tryVerify(function() { return idSkinReader.isImageLoaded(key) }, 5000, "the skin " + key + " loads")
                var ctx = idSkinReader.getContext("2d")
                ctx.clearRect(0, 0, idSkinReader.width, idSkinReader.height)
                ctx.drawImage(key, 0, 0)
                skinPixels[key] = ctx.getImageData(0, 0, w, h).data
            }
            return skinPixels[key]
        }
        // Where a point at `x` of a border image `size` wide falls in its
        // picture `source` wide: the ends as they are, the middle stretched.
        function sliced(x, size, source, first, last) {
            if (x < first)
                return x
            if (x > size - last)
                return source - (size - x)
            var middle = size - first - last
            return middle > 0 ? first + (x - first) * (source - first - last) / middle : first
        }
        // How opaque a painted item is at its point (x, y), which may lie
        // off its edges by the slack: a stretched picture or border image by
        // its picture's pixel there, a rectangle by its round corners. A
        // picture drawn otherwise counts as opaque.
        function alphaAt(item, x, y) {
            if (x < -slack || y < -slack || x > item.width + slack || y > item.height + slack)
                return 0
            x = Math.min(item.width, Math.max(0, x))
            y = Math.min(item.height, Math.max(0, y))
            if (isFilledRect(item)) {
                var r = Math.min(item.radius, item.width / 2, item.height / 2)
                var dx = Math.max(r - x, x - (item.width - r), 0), dy = Math.max(r - y, y - (item.height - r), 0)
                return dx * dx + dy * dy <= (r + slack) * (r + slack) ? 1 : 0
            }
            var sw = item.sourceSize.width, sh = item.sourceSize.height
            if (sw <= 0 || sh <= 0 || sw > idSkinReader.width || sh > idSkinReader.height)
                return 1
            var sx, sy
            if (item.horizontalTileMode !== undefined) {
                if (item.horizontalTileMode !== BorderImage.Stretch || item.verticalTileMode !== BorderImage.Stretch)
                    return 1
                sx = sliced(x, item.width, sw, item.border.left, item.border.right)
                sy = sliced(y, item.height, sh, item.border.top, item.border.bottom)
            } else if (item.fillMode === Image.Stretch) {
                sx = x * sw / item.width
                sy = y * sh / item.height
            } else {
                return 1
            }
            sx = Math.min(sw - 1, Math.max(0, Math.floor(sx)))
            sy = Math.min(sh - 1, Math.max(0, Math.floor(sy)))
            return pixelsOf(item.source, sw, sh)[(sy * sw + sx) * 4 + 3] / 255
        }
        // Whether a point of the walk lies on what a box draws: on the box
        // or one of its pieces (a skin's slices).
        function onShape(box, x, y) {
            var pieces = paints(box) ? [box] : box.children
            for (var i = 0; i < pieces.length; ++i) {
                var piece = pieces[i]
                if (!paints(piece))
                    continue
                var p = piece.mapFromItem(idWalk, x, y)
                if (alphaAt(piece, p.x, p.y) >= 0.5)
                    return true
            }
            return false
        }
        // A corner of the painted text that stands off its box's shape.
        function offShape(painted, box) {
            var corners = [[painted.x + slack, painted.y + slack], [painted.x + painted.w - slack, painted.y + slack],
                           [painted.x + slack, painted.y + painted.h - slack],
                           [painted.x + painted.w - slack, painted.y + painted.h - slack]]
            for (var i = 0; i < corners.length; ++i)
                if (!onShape(box, corners[i][0], corners[i][1]))
                    return { x: corners[i][0], y: corners[i][1] }
            return null
        }
        function newScene() { return { order: new Map(), painted: [], popups: [], texts: [] } }

        function checkTexts(item, stop, faults, scene) {
            if (!item.visible)
                return
            if (isText(item) && item.text !== "" && shown(item)) {
                var painted = paintedRect(item)
                var own = sceneRect(item)
                var off = null
                var box = boxOf(item)
                var where = "\"" + item.text + "\" at " + stop + ": painted " + describe(painted)
                scene.texts.push({ item: item, rect: painted })
                var base = item.parent
                if (base && base.objectName === "engLabel" && item.text !== base.mText)
                    faults.push(where + " is a label cut from \"" + base.mText + "\"")
                else if (base && base.objectName === "engValue" && item.text !== base.mText)
                    faults.push(where + " is an engineering value cut from \"" + base.mText + "\"")
                // Qt's own ellipsis is a character the application font
                // lacks: its cut would not show.
                else if (item.truncated && item.lineCount <= 1)
                    faults.push(where + " is cut without a visible ellipsis")
                else if (outside(painted, own))
                    faults.push(where + " does not fit its text item " + describe(own))
                else if (outside(painted, box.rect))
                    faults.push(where + " runs out of its box " + describeItem(box.item) + " " + describe(box.rect))
                else if (box.item !== idWalk && (off = offShape(painted, box.item)))
                    faults.push(where + " runs off the shape its box " + describeItem(box.item) + " "
                                + describe(box.rect) + " draws, at (" + Math.round(off.x) + "," + Math.round(off.y) + ")")
                else if (isBackdrop(box.rect)) {
                    var across = crossing(item, painted, scene, box.item)
                    if (across)
                        faults.push(where + " is crossed by " + describeItem(across.item) + " " + describe(across.rect))
                } else if (clipped(item, painted) && !hidden(item, painted, scene)) {
                    var over = coveredBy(item, clipped(item, painted), scene)
                    if (over)
                        faults.push(where + " is covered by " + describeItem(over.item) + " of another overlay "
                                    + describe(over.rect))
                }
            }
            var kids = item.children
            for (var i = 0; i < kids.length; ++i)
                checkTexts(kids[i], stop, faults, scene)
        }

        // Each check finds the fault it is there for.
        function test_theChecksSeeWhatDoesNotFit_data() {
            return [
                { tag: "a question's frame kept at its height while its text wraps past it", fixture: idFixedFrame,
                  fault: "runs out of its box" },
                { tag: "a popup grown past the screen's margins", fixture: idTallPopup,
                  fault: "runs past the screen's margins" },
                { tag: "a wrapped text taller than its own item", fixture: idShortTextItem,
                  fault: "does not fit its text item" },
                { tag: "a panel over part of a text drawn over the picture", fixture: idPanelOverRow,
                  fault: "is crossed by" },
                { tag: "a number wider than its round badge", fixture: idNumberOffItsBadge,
                  fault: "runs off the shape its box" },
                { tag: "a text that runs into the next one on its line", fixture: idTextsRunTogether,
                  fault: "run into each other" },
                { tag: "an engineering row's name cut with dots", fixture: idCutLabel,
                  fault: "is a label cut from" },
                { tag: "an engineering row's value cut with dots", fixture: idCutValue,
                  fault: "is an engineering value cut from" },
            ]
        }
        function test_theChecksSeeWhatDoesNotFit(data) {
            var fixture = createTemporaryObject(data.fixture, idWalk)
            verify(fixture !== null)
            waitForRendering(idTop)
            var faults = []
            var scene = survey(fixture, null, newScene())
            checkTexts(fixture, "the fixture", faults, scene)
            checkPopups(scene, "the fixture", faults)
            checkGaps(scene, "the fixture", faults)
            verify(faults.length > 0, "no fault found")
            verify(faults[0].indexOf(data.fault) >= 0, faults[0])
        }

        // A question's frame grows with its text only up to the screen's
        // margins, whichever popup asks it.
        function test_aQuestionsFrameStopsAtTheScreensMargins_data() {
            return [
                { tag: "the system popup", fixture: idLongSystemQuestion },
                { tag: "the HDMI question", fixture: idLongHdmiQuestion },
            ]
        }
        function test_aQuestionsFrameStopsAtTheScreensMargins(data) {
            var fixture = createTemporaryObject(data.fixture, idWalk)
            verify(fixture !== null)
            waitForRendering(idTop)
            var faults = []
            var scene = survey(fixture, null, newScene())
            verify(scene.popups.length > 0, "a popup frame is shown")
            checkPopups(scene, "the fixture", faults)
            compare(faults, [])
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
                var scene = survey(idWalk.root, null, newScene())
                checkTexts(idWalk.root, stop, faults, scene)
                checkPopups(scene, stop, faults)
                checkGaps(scene, stop, faults)
            })
            for (var i = 0; i < faults.length; ++i)
                console.warn(resolution + " " + data.tag + ": " + faults[i])
            compare(faults.length, 0, resolution + " " + data.tag + ": " + faults.length
                    + " texts that do not fit, the first: " + faults[0])
        }
    }
}
