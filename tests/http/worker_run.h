// Running the transaction worker in a test: the request's record in a stream, the worker over
// the given WinINet, the record it left there.
#pragma once

#include <gtest/gtest.h>

#include "http/request_record.h"
#include "http/transaction.h"
#include "text/memory_stream.h"

namespace lg::test {

inline RequestRecord RunWorkerOn(WinInet& inet, const RequestRecord& request) {
  StreamHandle stream = OpenMemoryStream();
  EXPECT_TRUE(WriteRequestRecord(stream, request));
  HttpTransaction(stream, inet);
  SeekToStart(stream);
  RequestRecord back;
  EXPECT_TRUE(ReadRequestRecord(stream, back));
  CloseStream(stream);
  return back;
}

// The record of a GET of url, with the caller's cookie text, redirects followed.
inline RequestRecord GetRecord(const std::string& url, const std::string& cookies = "") {
  return MakeRequestRecord(Text(url), Text("GET"), Text(), Text(), ByteBuffer(), Text(cookies),
                           true);
}

}  // namespace lg::test
