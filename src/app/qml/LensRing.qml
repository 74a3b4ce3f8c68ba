// SPDX-License-Identifier: GPL-3.0-or-later
// The lens ring: a rounded square with a square hole, the hole's corners rounded by the
// outer radius less the ring's width.
import QtQuick

Rectangle {
    id: ring
    property real cornerRadius: 30
    property real ringWidth: 14
    property color ringColor: palette.window
    color: "transparent"
    radius: cornerRadius
    border.width: ringWidth
    border.color: ringColor

    // A hairline on both edges, so the ring stands out on any background.
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: ring.cornerRadius
        border.width: 1
        border.color: palette.mid
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: ring.ringWidth - 1
        color: "transparent"
        radius: Math.max(ring.cornerRadius - ring.ringWidth, 0) + 1
        border.width: 1
        border.color: palette.mid
    }
}
