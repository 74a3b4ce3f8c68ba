// SPDX-License-Identifier: GPL-3.0-or-later
// The time left in a code's step: a faint track and an arc of `fraction`, in the warning
// colour near the end. The view-model says both; the ring only draws.
import QtQuick

Canvas {
    id: ring
    property real fraction: 1
    property bool warning: false
    property color color: palette.highlight
    property color warningColor: Qt.rgba(240 / 255, 69 / 255, 58 / 255, 1)
    property color trackColor: palette.placeholderText
    property real lineWidth: 3

    implicitWidth: 22
    implicitHeight: 22
    onFractionChanged: requestPaint()
    onWarningChanged: requestPaint()
    onColorChanged: requestPaint()
    onTrackColorChanged: requestPaint()

    onPaint: {
        const context = getContext("2d")
        context.reset()
        const radius = Math.min(width, height) / 2 - lineWidth / 2
        const centreX = width / 2
        const centreY = height / 2
        context.lineWidth = lineWidth
        context.lineCap = "round"
        context.globalAlpha = 0.2
        context.strokeStyle = trackColor
        context.beginPath()
        context.arc(centreX, centreY, radius, 0, 2 * Math.PI)
        context.stroke()
        context.globalAlpha = 1
        if (fraction <= 0)
            return
        context.strokeStyle = warning ? warningColor : color
        context.beginPath()
        const start = -Math.PI / 2
        context.arc(centreX, centreY, radius, start, start + 2 * Math.PI * fraction)
        context.stroke()
    }
}
