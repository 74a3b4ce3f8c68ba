// SPDX-License-Identifier: GPL-3.0-or-later
// Four L-shaped marks in the corners of the lens hole, each arm 0.16 of the hole's side.
import QtQuick

Item {
    id: corners
    property color color: palette.highlight
    property real thickness: 3
    readonly property real arm: width * 0.16

    Repeater {
        model: 4
        Item {
            required property int index
            width: corners.arm
            height: corners.arm
            x: index % 2 === 0 ? 0 : corners.width - width
            y: index < 2 ? 0 : corners.height - height
            rotation: [0, 90, 270, 180][index]
            Rectangle { width: corners.arm; height: corners.thickness; radius: 1; color: corners.color }
            Rectangle { width: corners.thickness; height: corners.arm; radius: 1; color: corners.color }
        }
    }
}
