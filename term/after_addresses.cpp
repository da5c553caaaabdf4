// The download and aria2 steps of a terminal run, over the same core calls the window uses.
#include "term/after_addresses.h"

#include <unistd.h>

#include <chrono>
#include <memory>

#include "download/address.h"
#include "download/aria2.h"
#include "download/download.h"
#include "http/transaction.h"
#include "jobs/app_state.h"
#include "platform/curl_network.h"
#include "term/aria2_token.h"
#include "term/progress_line.h"
#include "term/stop_signals.h"
#include "term/terminal_text.h"

namespace lg {
namespace {

// "已保存: ", before the file's path
const char kSavedLabel[] = "\xd2\xd1\xb1\xa3\xb4\xe6: ";
// "aria2 RPC 密钥: "
const char kTokenPrompt[] = "aria2 RPC \xc3\xdc\xd4\xbf: ";

constexpr int kProgressMs = 100;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The page the addresses came from: the guest-login answer the address job fetched last.
std::string Referrer() {
  return TheAppState().Read(AppText::pageUrl).bytes();
}

}  // namespace

Text DownloadInTerminal(const Text& address, const std::string& folder, int connections,
                        Console& console) {
  const DownloadAddress decoded = DecodeDownloadAddress(address);
  if (!decoded.ok()) return RefusalText(decoded.refusal);

  DownloadRequest request;
  request.address = decoded.address;
  request.folder = folder;
  request.userAgent = DefaultUserAgent().bytes();
  request.referrer = Referrer();
  request.connections = connections;

  ProgressLine line(console.err(), console.ErrIsTerminal(), console.ErrColumns());
  DownloadProgress progress;
  {
    const DeferredStop deferred;
    auto download = std::make_unique<Download>(curlnet::SystemNetworkThread(), request);
    while (!download->WaitFinished(kProgressMs)) {
      if (const int signal = StopSignal()) {
        line.Finish(download->progress(), NowMs());
        // Left, not cancelled: the .part stays for the same command to resume.
        download.reset();
        StopNow(signal);
      }
      line.Update(download->progress(), NowMs());
    }
    progress = download->progress();
    line.Finish(progress, NowMs());
  }
  if (const int signal = StopSignal()) StopNow(signal);
  if (progress.state != DownloadState::kDone) return DownloadErrorText(progress);
  console.WriteUtf8(console.notes(), ToUtf8(Text(kSavedLabel)) + OneLine(progress.filePath) + "\n");
  return Text();
}

Text SendToAria2InTerminal(const Text& address, const std::string& rpcAddress,
                           const std::string& folder, std::optional<std::string>& token,
                           Console& console) {
  const DownloadAddress decoded = DecodeDownloadAddress(address);
  if (!decoded.ok()) return RefusalText(decoded.refusal);
  if (!token) token = Aria2Token(rpcAddress);

  curlnet::NetworkThread& network = curlnet::SystemNetworkThread();
  Aria2Handoff handoff;
  handoff.address = decoded.address;
  handoff.userAgent = DefaultUserAgent().bytes();
  handoff.referrer = Referrer();
  handoff.folder = folder;
  Aria2Endpoint endpoint{rpcAddress, *token};
  Aria2Answer answer = HandToAria2(network, endpoint, handoff);
  if (answer.failure == Aria2Failure::kUnauthorized && console.interactive()) {
    // As the window asks: typed without echo, kept in the keyring when one answers.
    console.Write(console.screen(), Text(kTokenPrompt));
    std::optional<std::string> typed;
    {
      const EchoOff echoOff(STDIN_FILENO);
      typed = console.ReadLine();
    }
    console.WriteUtf8(console.screen(), "\n");
    if (typed && !typed->empty()) {
      token = *typed;
      endpoint.secret = *token;
      answer = HandToAria2(network, endpoint, handoff);
      if (answer.ok()) KeepKeyringToken(rpcAddress, *token);
    }
  }
  // The GID or the failure, with the window's warning when the token went out in the clear.
  const Text said = Aria2CaptionText(answer, endpoint);
  if (!answer.ok()) return said;
  console.Write(console.notes(), said);
  console.WriteUtf8(console.notes(), "\n");
  return Text();
}

}  // namespace lg
