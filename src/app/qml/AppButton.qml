// SPDX-License-Identifier: GPL-3.0-or-later
// A push button that screen readers can press: Qt Quick Controls answer the "Press"
// action only when the control handles it itself.
import QtQuick
import QtQuick.Controls

Button {
    id: button
    Accessible.role: Accessible.Button
    Accessible.name: button.text
    Accessible.onPressAction: if (button.enabled) button.clicked()
}
