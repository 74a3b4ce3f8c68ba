// SPDX-License-Identifier: GPL-3.0-or-later
// The loupe's content (268 x 318): the lens with its viewfinder and scan line, "Code found"
// with a pop, the shake for a code that is not a setup code, and the status bar with
// "Settings" and the close button. The whole view drags the loupe.
//
// Where the hole is cut out of the window (X11: the screen grab looks through it), nothing
// is drawn inside the hole while scanning: the viewfinder marks sit on the ring's inner
// corners and the scan line runs as two marks along the ring's sides. Once a code is found
// scanning has stopped, and the hole shows "Code found".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallowin

Item {
    id: view
    required property QRLoupe loupe
    /// The hole is a hole in the window (nothing may be drawn in it while scanning).
    property bool holeCut: false
    /// The status bar, for the window's shape.
    readonly property rect barRect: Qt.rect(bar.x, bar.y, bar.width, bar.height)

    property real shake: 0
    property bool pop: false
    readonly property real holeSide: 196

    implicitWidth: 268
    implicitHeight: 318

    // The scan line's sweep, ease-in-out over 1.2 s each way, forever; stepped 25 times a
    // second, since a free-running animation redraws the window at the screen's full rate
    // (on a machine without a graphics card that is most of the loupe's cost).
    property real sweepTime: 0
    readonly property real sweepProgress: {
        const cycle = (view.sweepTime % 2400) / 1200
        const t = cycle <= 1 ? cycle : 2 - cycle
        return t < 0.5 ? 2 * t * t : 1 - Math.pow(2 - 2 * t, 2) / 2
    }
    readonly property real sweepOffset: (12 - view.holeSide * 0.5) + view.sweepProgress * (view.holeSide - 24)
    Timer {
        interval: 40
        repeat: true
        running: view.visible && !view.loupe.found
        onTriggered: view.sweepTime += interval
    }

    Connections {
        target: view.loupe
        function onNopeCountChanged() { shakeSteps.restart() }
        function onStatusChanged() { view.pop = view.loupe.found }
    }

    // The wobble: six steps 0.06 s apart, coming to rest upright.
    SequentialAnimation {
        id: shakeSteps
        readonly property var angles: [-6, 5, -4, 3, -1, 0]
        ScriptAction { script: view.shake = shakeSteps.angles[0] }
        PauseAnimation { duration: 60 }
        ScriptAction { script: view.shake = shakeSteps.angles[1] }
        PauseAnimation { duration: 60 }
        ScriptAction { script: view.shake = shakeSteps.angles[2] }
        PauseAnimation { duration: 60 }
        ScriptAction { script: view.shake = shakeSteps.angles[3] }
        PauseAnimation { duration: 60 }
        ScriptAction { script: view.shake = shakeSteps.angles[4] }
        PauseAnimation { duration: 60 }
        ScriptAction { script: view.shake = shakeSteps.angles[5] }
    }

    // Dragging: the loupe moves by the pointer's movement since the drag began.
    MouseArea {
        id: dragArea
        anchors.fill: parent
        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
        property point pressedAt
        property bool dragging: false
        onPressed: (mouse) => {
            pressedAt = Qt.point(mouse.x, mouse.y)
            dragging = false
        }
        onPositionChanged: (mouse) => {
            if (!dragging && Math.abs(mouse.x - pressedAt.x) < 1 && Math.abs(mouse.y - pressedAt.y) < 1)
                return
            dragging = true
            view.loupe.dragChanged(dragArea.mapToGlobal(mouse.x, mouse.y))
        }
        onReleased: {
            if (dragging)
                view.loupe.dragEnded()
            dragging = false
        }
        onCanceled: {
            if (dragging)
                view.loupe.dragEnded()
            dragging = false
        }
    }

    Item {
        id: lens
        x: 22
        y: 18
        width: 224
        height: 224
        rotation: view.shake
        scale: view.pop ? 1.05 : 1.0
        Behavior on rotation { NumberAnimation { duration: 100; easing.type: Easing.OutCubic } }
        Behavior on scale { SpringAnimation { spring: 6; damping: 0.25; epsilon: 0.002 } }
        Accessible.role: Accessible.Graphic
        Accessible.name: view.loupe.lensName
        Accessible.description: view.loupe.lensDescription

        LensRing {
            anchors.fill: parent
            ringWidth: 14
        }

        Item {
            id: hole
            x: 14
            y: 14
            width: view.holeSide
            height: view.holeSide
            clip: true

            ViewfinderCorners {
                anchors.fill: parent
                anchors.margins: 6
                visible: !view.holeCut
            }
            // The soft scan line, moving up and down.
            Rectangle {
                visible: !view.holeCut && !view.loupe.found
                width: parent.width - 24
                height: 3
                radius: 1.5
                x: 12
                y: hole.height / 2 - height / 2 + view.sweepOffset
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: "transparent" }
                    GradientStop { position: 0.5; color: palette.highlight }
                    GradientStop { position: 1.0; color: "transparent" }
                }
            }
            Rectangle {
                anchors.fill: parent
                visible: view.loupe.found && view.holeCut
                color: palette.window
            }
            ColumnLayout {
                anchors.centerIn: parent
                visible: view.loupe.found
                spacing: 6
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 52
                    implicitHeight: 52
                    radius: 26
                    color: palette.highlight
                    CheckSymbol {
                        anchors.centerIn: parent
                        anchors.horizontalCenterOffset: -2
                        width: 28
                        height: 28
                        color: palette.highlightedText
                    }
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: view.loupe.foundTitle
                    font.pixelSize: 20
                    font.bold: true
                    color: palette.windowText
                }
            }
        }

        // Where the hole is a real hole: the viewfinder marks and the scan marks on the ring.
        ViewfinderCorners {
            visible: view.holeCut && !view.loupe.found
            x: 6
            y: 6
            width: parent.width - 12
            height: parent.height - 12
            thickness: 4
        }
        Repeater {
            model: view.holeCut && !view.loupe.found ? 2 : 0
            Rectangle {
                required property int index
                width: 8
                height: 3
                radius: 1.5
                color: palette.highlight
                x: index === 0 ? 3 : lens.width - width - 3
                y: lens.height / 2 - height / 2 + view.sweepOffset
            }
        }
    }

    // The status bar.
    Rectangle {
        id: bar
        anchors.horizontalCenter: parent.horizontalCenter
        y: lens.y + lens.height + 16
        width: barRow.implicitWidth + 16 + 6
        height: barRow.implicitHeight + 12
        radius: height / 2
        color: palette.window
        border.color: palette.mid
        Behavior on width { SpringAnimation { spring: 4; damping: 1; epsilon: 0.5 } }

        RowLayout {
            id: barRow
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            Label {
                id: statusLabel
                text: view.loupe.statusText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                Behavior on text {
                    SequentialAnimation {
                        NumberAnimation { target: statusLabel; property: "opacity"; to: 0; duration: 90 }
                        PropertyAction {}
                        NumberAnimation { target: statusLabel; property: "opacity"; to: 1; duration: 90 }
                    }
                }
            }
            AppButton {
                visible: view.loupe.needsPermission
                text: view.loupe.settingsTitle
                highlighted: true
                onClicked: view.loupe.openSettings()
            }
            RoundButton {
                id: closeButton
                implicitWidth: 22
                implicitHeight: 22
                padding: 0
                text: "\u2715"
                font.pixelSize: 10
                font.bold: true
                focusPolicy: Qt.NoFocus
                Accessible.role: Accessible.Button
                Accessible.name: view.loupe.closeHelp
                Accessible.onPressAction: clicked()
                ToolTip.visible: hovered
                ToolTip.text: view.loupe.closeHelp
                onClicked: view.loupe.cancel()
            }
        }
    }
}
