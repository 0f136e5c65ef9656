/*
 * Makes X.509 certificates with fresh P-256 keys through OpenSSL and writes each pair as PEM
 * files. Both `CertFolder` methods take the same path: a new key, a certificate built and signed
 * by `make_cert`, then the two files. An authority signs itself and stays in memory as the
 * returned `Authority`, so `issue` signs with it without reading the files back. Both draw serials
 * from the folder's one counter, so no two certificates of a `CertFolder` share a number.
 */
#include "support/test_certs.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>

namespace radu::test {

namespace {

// The deleter casts back to the OpenSSL type, which lets the header hold keys as
// `shared_ptr<void>` without including OpenSSL.
std::shared_ptr<void> new_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("EVP_EC_gen failed");
  return {key, [](void* k) { EVP_PKEY_free(static_cast<EVP_PKEY*>(k)); }};
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("bad extension");
  // The certificate takes its own copy (-1 appends it), so `ext` is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

std::shared_ptr<void> make_cert(const std::string& cn, long serial, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
                                bool ca, CertOptions options) {
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  if (options.expired) {
    // Offsets are seconds from now: valid from ten days ago until one day ago.
    X509_gmtime_adj(X509_getm_notBefore(cert), -10L * 24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), -24L * 3600);
  } else {
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
  }
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("RADU tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                             0);
  // Without an issuer the certificate is its own, so its subject must be filled in before it is
  // copied as the issuer name.
  X509* signer = issuer != nullptr ? issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  if (ca) {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert, signer, NID_basic_constraints, "CA:FALSE");
    add_extension(cert, signer, NID_ext_key_usage, options.server ? "serverAuth" : "clientAuth");
    if (options.server) add_extension(cert, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
  }
  // "hash" is computed from the certificate's public key, which must be set by now.
  add_extension(cert, signer, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers every field and extension set above.
  X509_sign(cert, issuer_key != nullptr ? issuer_key : key, EVP_sha256());
  return {cert, [](void* c) { X509_free(static_cast<X509*>(c)); }};
}

void write_pem(const std::filesystem::path& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) throw std::runtime_error("cannot write " + path.string());
  PEM_write_X509(f, cert);
  std::fclose(f);
}

void write_key(const std::filesystem::path& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) throw std::runtime_error("cannot write " + path.string());
  ::chmod(path.c_str(), 0600);
  // No cipher is given, so the key is stored unencrypted and loads without a passphrase.
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

}  // namespace

CertFolder::Authority CertFolder::authority(const std::string& name) {
  auto key = new_key();
  auto cert = make_cert(name, serial_++, static_cast<EVP_PKEY*>(key.get()), nullptr, nullptr, true, {});
  write_pem(folder_ / (name + ".pem"), static_cast<X509*>(cert.get()));
  write_key(folder_ / (name + ".key"), static_cast<EVP_PKEY*>(key.get()));
  return Authority{name, key, cert};
}

// Reusing a `file` name overwrites the earlier pair, while a repeated `common_name` is fine.
void CertFolder::issue(const Authority& ca, const std::string& file, const std::string& common_name,
                       CertOptions options) {
  auto key = new_key();
  auto cert = make_cert(common_name, serial_++, static_cast<EVP_PKEY*>(key.get()), static_cast<X509*>(ca.cert.get()),
                        static_cast<EVP_PKEY*>(ca.key.get()), false, options);
  write_pem(folder_ / (file + ".pem"), static_cast<X509*>(cert.get()));
  write_key(folder_ / (file + ".key"), static_cast<EVP_PKEY*>(key.get()));
}

}  // namespace radu::test
