// SPDX-License-Identifier: GPL-3.0-or-later
// An account's card: its service's icon when the icon store has one (edge to edge when it is
// full-bleed, else inset by 0.14 of the tile), otherwise its initials on its two-colour
// gradient.
import QtQuick
import Tallowin

Item {
    id: monogram
    property string initials: "?"
    property color topColor: "#6B7686"
    property color bottomColor: "#4A5361"
    property real size: 36
    /// The service icon from the account list (nothing: the initials show).
    property var icon: null
    property bool iconFullBleed: false

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        anchors.fill: parent
        visible: !serviceIcon.hasImage
        radius: monogram.size * 0.24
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

    ServiceIcon {
        id: serviceIcon
        anchors.fill: parent
        visible: hasImage
        image: monogram.icon
        fullBleed: monogram.iconFullBleed
    }
}
