// The name a downloaded file gets: from the response's Content-Disposition (RFC 6266), else from
// the address's last path segment; made safe to use inside the download folder.
#pragma once

#include <optional>
#include <string>

#include "text/types.h"

namespace lg {

// The file name a Content-Disposition value carries, as UTF-8 and not yet sanitised:
// filename* (UTF-8, or ISO-8859-1 / GBK when it says so) wins over filename (UTF-8 bytes, else
// GBK bytes). nullopt when the value names no file.
std::optional<std::string> FileNameFromDisposition(const std::string& value);

// The address's last path segment, percent-decoded, as UTF-8 (its bytes as UTF-8 when they are
// valid UTF-8, else as GBK); not yet sanitised. Empty when the path ends in "/".
std::string FileNameFromAddress(const Text& address);

// A name that stays inside the folder and shows as what it is: only the part after the last "/"
// or "\", without control characters (C0, DEL, C1) and bidirectional controls, without leading
// and trailing dots and spaces, at most 200 bytes (a longer name is shortened before its
// extension, which stays); "download" when nothing is left.
std::string SanitizeFileName(const std::string& name);

// The name a downloaded file is saved under: the one the response's Content-Disposition value
// (when it has one) names, else the address's last path segment; sanitised.
std::string SaveFileName(const Text& address, const std::optional<std::string>& disposition);

// name (an existing file name) with " (n)" put before its extension.
std::string NumberedFileName(const std::string& name, int n);

// Bytes as UTF-8: kept when they are valid UTF-8, else read as GBK.
std::string BytesToUtf8(const std::string& bytes);

}  // namespace lg
