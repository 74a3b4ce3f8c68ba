// SPDX-License-Identifier: GPL-3.0-or-later
// The card colours: "Automatic" (showing the palette the automatic rule picks) and the twelve
// palettes. `choices` and `selection` come from the view-model; a choice is reported.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Flow {
    id: chooser
    /// Maps of id, name, top and bottom; id -1 is "Automatic".
    property var choices: []
    property int selection: -1
    signal chosen(int id)

    spacing: 8
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Color")

    Repeater {
        model: chooser.choices
        AbstractButton {
            id: swatch
            required property var modelData
            readonly property bool selected: chooser.selection === modelData.id
            implicitWidth: 34
            implicitHeight: 34
            checkable: true
            checked: selected
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData.name
            Accessible.checkable: true
            Accessible.checked: selected
            Accessible.onPressAction: chooser.chosen(modelData.id)
            Accessible.onToggleAction: chooser.chosen(modelData.id)
            ToolTip.visible: hovered
            ToolTip.text: modelData.name
            onClicked: chooser.chosen(modelData.id)

            background: Rectangle {
                radius: width / 2
                border.width: swatch.selected ? 3 : (swatch.visualFocus ? 2 : 0)
                border.color: swatch.palette.highlight
                gradient: Gradient {
                    GradientStop { position: 0; color: swatch.modelData.top }
                    GradientStop { position: 1; color: swatch.modelData.bottom }
                }
            }
            contentItem: Text {
                text: swatch.modelData.id === -1 ? "A" : (swatch.selected ? "\u2713" : "")
                color: "white"
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
