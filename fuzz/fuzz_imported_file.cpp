// SPDX-License-Identifier: GPL-3.0-or-later
// Files picked for import: backup detection, links text, and pictures decoded under bounds
// and read for QR codes.
#include "capture/ImportedFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tallowin::Bytes bytes(data, data + size);
    const tallowin::ImportedFile file =
        tallowin::classifyImportedFile(std::move(bytes), {4'000'000, 64});
    if (file.kind == tallowin::ImportedFile::codes && file.payloads.empty()) {
        std::abort();
    }
    return 0;
}
