// Making the test's certificate authority with the openssl program.
#include "support/certificate_authority.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace lg::test {
namespace {

// A P-256 key: quick to make, and what a server certificate commonly carries.
const char kNewKey[] = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
const char kNames[] = "subjectAltName=IP:127.0.0.1,DNS:localhost";

// Output is discarded, and success is judged only by the shell returning a zero exit status.
bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Wrapping in single quotes keeps a path with spaces in it as one shell argument.
std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

}  // namespace

std::unique_ptr<TestAuthority> TestAuthority::Make() {
  // mkdtemp replaces the trailing XXXXXX in place, so afterwards pattern holds the path of the
  // directory it created.
  std::string pattern = (std::filesystem::temp_directory_path() / "linkgrab-ca-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return nullptr;
  std::unique_ptr<TestAuthority> authority(new TestAuthority);
  // The directory is recorded before any openssl run, so the destructor removes it even when Make
  // gives up halfway.
  const std::string dir = authority->directory_ = pattern;
  authority->caFile_ = dir + "/ca.pem";
  authority->trusted_ = {dir + "/server.pem", dir + "/server.key"};
  authority->selfSigned_ = {dir + "/self.pem", dir + "/self.key"};
  const std::string caKey = dir + "/ca.key";
  const std::string request = dir + "/server.csr";
  const std::string extensions = dir + "/server.ext";
  // Written for the signing step below, where -extfile makes the server certificate a non-CA leaf
  // for serverAuth carrying both names.
  std::ofstream(extensions) << kNames << "\nbasicConstraints=critical,CA:FALSE\n"
                            << "extendedKeyUsage=serverAuth\n";
  // The four runs are chained with &&, so the first failure skips the rest: a self-signed CA, then
  // a server key and request, then the CA signing that request with serial 2, then an unrelated
  // self-signed certificate.
  const bool made =
      Run("openssl req -x509" + std::string(kNewKey) +
          " -days 2 -subj '/CN=linkgrab test CA'"
          " -addext basicConstraints=critical,CA:TRUE"
          " -addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
          Quoted(caKey) + " -out " + Quoted(authority->caFile_)) &&
      Run("openssl req -new" + std::string(kNewKey) + " -subj /CN=127.0.0.1 -keyout " +
          Quoted(authority->trusted_.key) + " -out " + Quoted(request)) &&
      Run("openssl x509 -req -days 2 -set_serial 2 -in " + Quoted(request) + " -CA " +
          Quoted(authority->caFile_) + " -CAkey " + Quoted(caKey) + " -extfile " +
          Quoted(extensions) + " -out " + Quoted(authority->trusted_.certificate)) &&
      Run("openssl req -x509" + std::string(kNewKey) + " -days 2 -subj /CN=127.0.0.1 -addext " +
          kNames + " -keyout " + Quoted(authority->selfSigned_.key) + " -out " +
          Quoted(authority->selfSigned_.certificate));
  // Returning here destroys authority, whose destructor deletes the directory and any partial
  // files in it.
  if (!made) return nullptr;
  return authority;
}

TestAuthority::~TestAuthority() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(directory_, ignored);
}

}  // namespace lg::test
