// SPDX-License-Identifier: GPL-3.0-or-later
// A password field whose text never reaches the accessibility tree: the editor itself is
// hidden from it, and the item screen readers see has a name and a role but no text.
import QtQuick
import QtQuick.Controls

FocusScope {
    id: field

    property string placeholder
    /// The field holds a new password rather than an existing one.
    property bool isNew: false
    property alias text: editor.text
    signal edited(string text)
    signal accepted()

    implicitWidth: editor.implicitWidth
    implicitHeight: editor.implicitHeight
    activeFocusOnTab: true

    Accessible.role: Accessible.EditableText
    Accessible.name: field.placeholder
    Accessible.passwordEdit: true
    Accessible.focusable: true
    Accessible.focused: editor.activeFocus
    Accessible.editable: true

    TextField {
        id: editor
        anchors.fill: parent
        focus: true
        echoMode: TextInput.Password
        passwordCharacter: "•"
        placeholderText: field.placeholder
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        Accessible.ignored: true
        onTextEdited: field.edited(editor.text)
        onAccepted: field.accepted()
    }
}
