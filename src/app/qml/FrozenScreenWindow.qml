// SPDX-License-Identifier: GPL-3.0-or-later
// The loupe on Wayland: the desktop's screenshot, frozen, full-screen in a window of our
// own, with the same lens dragged over it. Nothing of it is kept once the loupe closes.
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tallowin

Window {
    id: window
    required property QRLoupe loupe
    /// The frozen picture and where it lies; the lens's position.
    property url pictureSource
    property rect pictureFrame
    property point panelOrigin
    property bool hasPicture: false

    title: window.loupe.lensName
    flags: Qt.FramelessWindowHint
    color: palette.window

    Image {
        x: window.pictureFrame.x
        y: window.pictureFrame.y
        width: window.pictureFrame.width
        height: window.pictureFrame.height
        visible: window.hasPicture
        source: window.pictureSource
        cache: false
        smooth: true
        Accessible.ignored: true
    }

    LoupeView {
        x: window.panelOrigin.x
        y: window.panelOrigin.y
        width: 268
        height: 318
        loupe: window.loupe
        holeCut: false
        focus: true
        Keys.onEscapePressed: window.loupe.cancel()
    }
    Shortcut {
        sequence: "Esc"
        onActivated: window.loupe.cancel()
    }
}
