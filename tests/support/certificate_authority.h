// A certificate authority of the test's own: a CA certificate that a test trusts explicitly (as
// the CA file of its HTTP layer), a server certificate for 127.0.0.1 and "localhost" signed by it,
// and a self-signed certificate for the same names that no one trusts. Made with the openssl
// program in a private directory that goes with the object.
#pragma once

#include <memory>
#include <string>

#include "support/loopback_server.h"

namespace lg::test {

class TestAuthority {
 public:
  // nullptr when openssl fails.
  static std::unique_ptr<TestAuthority> Make();
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  // The CA's certificate (PEM): the one file a test's HTTP layer trusts.
  const std::string& caFile() const { return caFile_; }
  // A server certificate the CA signed.
  const TlsFiles& trusted() const { return trusted_; }
  // A self-signed server certificate for the same names, unknown to the CA file.
  const TlsFiles& selfSigned() const { return selfSigned_; }

 private:
  TestAuthority() = default;
  std::string directory_;
  std::string caFile_;
  TlsFiles trusted_;
  TlsFiles selfSigned_;
};

}  // namespace lg::test
