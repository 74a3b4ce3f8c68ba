// SPDX-License-Identifier: GPL-3.0-or-later
// A password field whose text never reaches the accessibility tree: the editor itself is
// hidden from it, and the item screen readers see has the password role and the field's
// label but no text. Qt 6.4 reports no name for an object of the password role, so the
// label also goes into the description, which it does report.
import QtQuick
import QtQuick.Controls

FocusScope {
    id: field

    property string placeholder
    /// The field holds a new password rather than an existing one.
    property bool isNew: false
    // Not named "text": the accessibility tree reads a property of that name.
    property alias content: editor.text
    signal edited(string text)
    signal accepted()

    implicitWidth: editor.implicitWidth
    implicitHeight: editor.implicitHeight
    activeFocusOnTab: true

    Accessible.role: Accessible.EditableText
    Accessible.passwordEdit: true
    Accessible.name: field.placeholder
    Accessible.description: field.placeholder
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
