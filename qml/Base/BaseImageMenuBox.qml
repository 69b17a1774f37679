import QtQuick 2.6

// Three-slice skin of menu boxes. The row under the cursor has the highlight
// skin; the row of the stored choice, while the cursor is elsewhere, keeps
// the plain skin with a highlight-coloured outline, so that the two never
// look alike.
BaseFlexibleImage {
    id: idMenuBox
    property bool mFocused: false
    property bool mSelected: false
    readonly property bool highlighted: mFocused
    readonly property bool marked: mSelected && !mFocused
    mLeftSource: highlighted ? imageInfo.img_box1_s_left : imageInfo.img_menubox_left
    mCenterSource: highlighted ? imageInfo.img_box1_s_center : imageInfo.img_menubox_center
    mRightSource: highlighted ? imageInfo.img_box1_s_right : imageInfo.img_menubox_right

    Rectangle {
        objectName: "menuBoxMark"
        anchors.fill: parent
        visible: idMenuBox.marked
        color: "transparent"
        border.color: colorInfo.selectedEdgeColor
        border.width: Math.max(2, Math.round(parent.height / 20))
        radius: Math.round(parent.height / 5)
    }
}
