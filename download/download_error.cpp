// Mapping file and network failures to the download's errors.
#include "download/download_error.h"

#include <cerrno>

namespace lg {

// EFBIG counts as a full disk, since a file that may grow no larger is short of room as well; any
// errno not listed here, 0 included, comes to kFileError.
DownloadError FileErrorFor(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DownloadError::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return DownloadError::kPermissionDenied;
    default:
      return DownloadError::kFileError;
  }
}

// A time-out is kNoData, whose message gives the request's no-data seconds; any WinINet code not
// listed is a plain kNetworkError.
DownloadError NetworkErrorFor(DWORD error) {
  switch (error) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
    case ERROR_INTERNET_CANNOT_CONNECT:
      return DownloadError::kCannotConnect;
    case ERROR_INTERNET_TIMEOUT:
      return DownloadError::kNoData;
    case ERROR_INTERNET_CONNECTION_RESET:
      return DownloadError::kConnectionLost;
    default:
      return DownloadError::kNetworkError;
  }
}

}  // namespace lg
