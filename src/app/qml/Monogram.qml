// SPDX-License-Identifier: GPL-3.0-or-later
// An account's card without an icon: its initials on its two-colour gradient.
import QtQuick

Rectangle {
    id: monogram
    property string initials: "?"
    property color topColor: "#6B7686"
    property color bottomColor: "#4A5361"
    property real size: 36

    implicitWidth: size
    implicitHeight: size
    radius: size * 0.24
    gradient: Gradient {
        GradientStop { position: 0; color: monogram.topColor }
        GradientStop { position: 1; color: monogram.bottomColor }
    }

    Text {
        anchors.centerIn: parent
        text: monogram.initials
        color: "white"
        font.bold: true
        font.pixelSize: monogram.size * (monogram.initials.length > 1 ? 0.38 : 0.46)
    }
}
