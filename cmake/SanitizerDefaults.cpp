// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every program of the sanitizer build. Qt Quick keeps the images of its
// controls' styles (arrows, check marks, the file dialog's icons) and their textures in its
// own caches, which it does not empty at exit. That is not our leak; our objects that hold
// such images are still reported as direct leaks.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:QQuickPixmap\n"
           "leak:QQuickImage::updatePaintNode\n";
}
// A matched suppression would otherwise be reported on standard error, which tests of the
// programs' own messages read.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
