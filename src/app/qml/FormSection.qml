// SPDX-License-Identifier: GPL-3.0-or-later
// A titled group of rows on a sheet.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: section
    property string title
    default property alias content: rows.data

    Layout.fillWidth: true
    spacing: 6

    Label {
        visible: section.title.length > 0
        text: section.title
        font.bold: true
        opacity: 0.7
        Accessible.role: Accessible.Heading
        Accessible.name: section.title
    }
    Frame {
        Layout.fillWidth: true
        padding: 10
        ColumnLayout {
            id: rows
            width: parent.width
            spacing: 8
        }
    }
}
