// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/ImportedFile.h"

#include "capture/QRDecoder.h"
#include "core/FileIO.h"
#include "core/PercentEncoding.h"
#include "core/VaultEnvelope.h"

namespace tallowin {

// Each test returns as soon as it matches. A file that the envelope reader accepts counts as a
// backup even if it also contains a link, and only a file that is neither reaches the image
// decoder.
ImportedFile classifyImportedFile(Bytes bytes, const ImageBounds& bounds) {
    ImportedFile file;
    try {
        // Any file the envelope reader takes (a backup or a vault alike); a newer format
        // or any other failure means it is not one.
        (void)decodeEnvelope(bytes);
        file.kind = ImportedFile::backup;
        // The bytes are moved out only on this path. The later paths read them through views,
        // which stay valid because `bytes` lives until the function returns.
        file.bytes = std::move(bytes);
        return file;
    } catch (const std::exception&) {
    }
    // A view, not a copy: the text is copied only once it qualifies as links.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (isValidUTF8(text) && text.find("otpauth://") != std::string_view::npos) {
        file.kind = ImportedFile::links;
        file.text = std::string(text);
        return file;
    }
    // fromRawData wraps the buffer without copying, so `bytes` must outlive the decode, which it
    // does as a local.
    const QImage image =
        readFirstImage(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<qsizetype>(bytes.size())),
                       bounds);
    if (!image.isNull()) {
        file.payloads = QRDecoder::payloads(image);
    }
    // A picture without readable codes and a file that is no picture at all both end as nothing.
    file.kind = file.payloads.empty() ? ImportedFile::nothing : ImportedFile::codes;
    return file;
}

ImportedFile readImportedFile(const std::filesystem::path& path, const ImageBounds& bounds) {
    Bytes bytes;
    // readFile reports a set error code on failure; any such code gives unreadable, and only a
    // clean read goes on to be classified.
    if (readFile(path, bytes, kMaxImportedFileBytes)) {
        return {ImportedFile::unreadable, {}, {}, {}};
    }
    return classifyImportedFile(std::move(bytes), bounds);
}

} // namespace tallowin
