// SPDX-License-Identifier: GPL-3.0-or-later
// The loupe's floating panel on X11: frameless, above other windows, 268 x 318. The hole
// of its lens is cut out of the window (see LoupeWindowShape), so the screen grab sees what
// lies beneath with or without a compositor.
import QtQuick
import QtQuick.Window
import Tallowin

Window {
    id: panel
    required property QRLoupe loupe
    readonly property rect barRect: view.barRect

    title: panel.loupe.lensName
    width: 268
    height: 318
    minimumWidth: 268
    maximumWidth: 268
    minimumHeight: 318
    maximumHeight: 318
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: "transparent"

    LoupeView {
        id: view
        anchors.fill: parent
        loupe: panel.loupe
        holeCut: true
        focus: true
        Keys.onEscapePressed: panel.loupe.cancel()
    }
    Shortcut {
        sequence: "Esc"
        context: Qt.WindowShortcut
        onActivated: panel.loupe.cancel()
    }
}
