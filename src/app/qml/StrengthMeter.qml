// SPDX-License-Identifier: GPL-3.0-or-later
// Four bars: bar i is filled with the score's colour when i < score.
import QtQuick
import QtQuick.Layouts

RowLayout {
    id: meter
    property int score: 0
    property color fillColor: palette.mid

    spacing: 4
    Accessible.role: Accessible.ProgressBar
    Accessible.name: qsTr("Password strength")
    Accessible.description: meter.score + " of 4"

    Repeater {
        model: 4
        Rectangle {
            required property int index
            Layout.fillWidth: true
            implicitHeight: 5
            radius: 2.5
            color: index < meter.score ? meter.fillColor
                                       : Qt.rgba(meter.palette.mid.r, meter.palette.mid.g,
                                                 meter.palette.mid.b, 0.2)
            Behavior on color { ColorAnimation { duration: 300 } }
        }
    }
}
