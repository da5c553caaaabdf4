// Fetching an image and re-encoding it as BMP (1), JPEG (2), GIF (3), TIFF (4) or PNG (5).
#pragma once

#include <optional>

#include "text/types.h"

namespace lg {

// Decodes imageBytes (BMP, GIF, JPEG, PNG, TIFF or ICO, told from its first bytes; anything else
// fails) and encodes it in format. On success output (when given) receives exactly the encoded
// bytes, and the file at savePath is written when savePath is not blank. False, with output
// untouched, when no image was obtained.
bool TranscodeImage(const ByteBuffer& imageBytes, int format,
                    const std::optional<Text>& savePath = std::nullopt,
                    ByteBuffer* output = nullptr);

// Fetches url through HttpRequest (format omitted: 3, timeoutSeconds omitted: 10) and returns the
// re-encoded image, or the empty buffer.
ByteBuffer DownloadImage(Text& url, const std::optional<Text>& proxy = std::nullopt,
                         Text* responseHeaders = nullptr, std::optional<int> format = std::nullopt,
                         std::optional<int> timeoutSeconds = std::nullopt);

}  // namespace lg
