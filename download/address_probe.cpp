// The probe: one exchange per verb on the network thread, cancelled once its headers are in.
#include "download/address_probe.h"

#include <cstdlib>
#include <memory>

#include "platform/curl_network.h"
#include "platform/wininet.h"

namespace lg {
namespace {

constexpr long kNoAnswerSeconds = 30;

// Turns the transfer's error code into a download error: an unresolved name or a failed connect
// becomes kCannotConnect, a timeout becomes kNoData, and anything else becomes kNetworkError.
DownloadError ErrorFor(DWORD error) {
  switch (error) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
    case ERROR_INTERNET_CANNOT_CONNECT:
      return DownloadError::kCannotConnect;
    case ERROR_INTERNET_TIMEOUT:
      return DownloadError::kNoData;
    default:
      return DownloadError::kNetworkError;
  }
}

}  // namespace

AddressProbe ProbeAddress(curlnet::NetworkThread& network, const Text& address,
                          const std::string& userAgent, const std::string& referrer) {
  AddressProbe probe;
  probe.noDataSeconds = kNoAnswerSeconds;
  // The loop moves on to GET only when HEAD answered 405 or 501. A failed wait for headers ends
  // the probe at once, with the status still 0.
  for (const char* verb : {"HEAD", "GET"}) {
    curlnet::TransferRequest request;
    request.verb = verb;
    request.url = EncodeAddressForTransfer(address);
    request.agent = userAgent;
    request.referrer = referrer;
    request.noDataTimeoutSeconds = kNoAnswerSeconds;
    std::shared_ptr<curlnet::Transfer> transfer = network.Start(std::move(request));
    if (!transfer->WaitForHeaders()) {
      probe.error = ErrorFor(transfer->error());
      return probe;
    }
    probe.headerText = transfer->HeaderText().value_or("");
    probe.finalUrl = transfer->ResponseUrl();
    // A GET's body is never read: the exchange ends with its headers.
    network.Cancel(transfer);
    // The status is read after the first space of the status line, so "HTTP/1.1 302 Found" gives
    // 302. No space gives 0, which then counts as an HTTP error.
    const std::size_t space = probe.headerText.find(' ');
    probe.httpStatus =
        space == std::string::npos ? 0 : std::atoi(probe.headerText.c_str() + space + 1);
    if (probe.httpStatus == 405 || probe.httpStatus == 501) continue;
    break;
  }
  // This also covers a GET that still answers 405 or 501 after the loop has run out.
  if (probe.httpStatus < 200 || probe.httpStatus >= 300) probe.error = DownloadError::kHttpError;
  return probe;
}

}  // namespace lg
