#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop files validate, and the MIME type claims *.tlwvault.
# Usage: check_data_files.sh DATA-FOLDER
set -euo pipefail
. "$(dirname "$0")/require_tools.sh"
require desktop-file-validate appstreamcli update-mime-database
data=$1
id=com.tallowin.app

desktop-file-validate "$data/$id.desktop"
grep -qx 'Exec=tallowin %U' "$data/$id.desktop"
grep -qx 'MimeType=application/x-tallowin-vault;x-scheme-handler/otpauth;' "$data/$id.desktop"
appstreamcli validate --no-net --pedantic "$data/$id.metainfo.xml"

# A MIME database of its own, built from our type alone.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mime=$root/mime
mkdir -p "$mime/packages"
cp "$data/$id.mime.xml" "$mime/packages/$id.xml"
XDG_DATA_HOME=$root update-mime-database "$mime"
grep -q '^50:application/x-tallowin-vault:\*\.tlwvault$' "$mime/globs2"
echo "desktop file, metainfo and MIME type are valid"
