// The first kind of the table that a file is of names it: a private key beside a certificate goes before it.

#include "signing/key_files.h"

#include "host/files.h"
#include "host/handles.h"
#include "signing/pass_phrase.h"
#include "signing/token_key.h"

#include <cerrno>
#include <cstdio>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/stat.h>

namespace {

using Key = Handle<EVP_PKEY, EVP_PKEY_free>;
using Certificate = Handle<X509, X509_free>;
using Bundle = Handle<PKCS12, PKCS12_free>;

constexpr char kDerSequence = 0x30;  // the first byte of a key in DER
constexpr int kAsn1Error = 0x80;     // in what ASN1_get_object() returns
constexpr char kGivePrivate[] = "give the private key that belongs to it";

struct DerBytes {
    const unsigned char* start;
    long size;
};

bool isDerPrivate(DerBytes der) {
    return Key(d2i_AutoPrivateKey(nullptr, &der.start, der.size)) != nullptr;
}

bool isDerPublic(DerBytes der) {
    return Key(d2i_PUBKEY(nullptr, &der.start, der.size)) != nullptr;
}

bool isDerCertificate(DerBytes der) {
    return Certificate(d2i_X509(nullptr, &der.start, der.size)) != nullptr;
}

bool isBundle(DerBytes der) {
    return Bundle(d2i_PKCS12(nullptr, &der.start, der.size)) != nullptr;
}

// Its first byte is that of the digit 0 too: the length must be that of the file.
bool isAnyDer(DerBytes der) {
    const unsigned char* content = der.start;
    long length = 0;
    int tag = 0;
    int tagClass = 0;
    const int failed = ASN1_get_object(&content, &length, &tag, &tagClass, der.size) & kAsn1Error;
    return failed == 0 && content + length == der.start + der.size;
}

// FILE stands for the path.
struct Kind {
    const char* mark;             // in the file; null: DER
    bool (*isDer)(DerBytes der);  // with DER
    bool isPrivate;
    const char* name;
    const char* asPrivate;  // what to do if a private key is needed; null: right as it is
    const char* asPublic;   // likewise
};

const Kind kKinds[] = {
    {"-----BEGIN OPENSSH PRIVATE KEY-----", nullptr, true, "a private key of OpenSSH",
     "convert a copy of it: ssh-keygen -p -m PKCS8 -f COPY",
     "keep it secret, and print its public half: ssh-keygen -e -m PKCS8 -f FILE"},
    {"PRIVATE KEY-----", nullptr, true, "a private key", nullptr,
     "keep it secret, and make its public half: openssl pkey -in FILE -pubout -out rovu_pub.pem"},
    {"CERTIFICATE-----", nullptr, false, "a certificate", kGivePrivate,
     "print its public key: openssl x509 -in FILE -noout -pubkey"},
    {"-----BEGIN RSA PUBLIC KEY-----", nullptr, false, "a public key in the form of PKCS#1", kGivePrivate,
     "convert it: openssl rsa -RSAPublicKey_in -in FILE -pubout -out rovu_pub.pem"},
    {"-----BEGIN PUBLIC KEY-----", nullptr, false, "a public key", kGivePrivate, nullptr},
    {"ssh-rsa ", nullptr, false, "a public key of OpenSSH", kGivePrivate,
     "convert it: ssh-keygen -e -m PKCS8 -f FILE"},
    {nullptr, isDerPrivate, true, "a private key in DER",
     "convert it: openssl pkey -inform DER -in FILE -out KEY.pem",
     "keep it secret, and make its public half: openssl pkey -inform DER -in FILE -pubout -out rovu_pub.pem"},
    {nullptr, isBundle, true, "a private key with its certificate, in PKCS#12",
     "extract the key: openssl pkcs12 -in FILE -nocerts -out KEY.pem",
     "keep it secret, and extract the certificate: openssl pkcs12 -in FILE -nokeys"},
    {nullptr, isDerPublic, false, "a public key in DER", kGivePrivate,
     "convert it: openssl pkey -pubin -inform DER -in FILE -out rovu_pub.pem"},
    {nullptr, isDerCertificate, false, "a certificate in DER", kGivePrivate,
     "print its public key: openssl x509 -inform DER -in FILE -noout -pubkey"},
    {nullptr, isAnyDer, false, "a file in DER",
     "if it is a key, convert it: openssl pkey -inform DER -in FILE -out KEY.pem",
     "if it is a key, convert it: openssl rsa -RSAPublicKey_in -inform DER -in FILE -pubout -out rovu_pub.pem"},
};

bool isOfKind(const Kind& kind, const std::string& bytes) {
    if (kind.mark != nullptr) return bytes.find(kind.mark) != std::string::npos;
    if (bytes.empty() || bytes[0] != kDerSequence) return false;
    const bool isSo =
        kind.isDer({reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<long>(bytes.size())});
    ERR_clear_error();
    return isSo;
}

const Kind* kindOf(const std::string& bytes) {
    for (const Kind& kind : kKinds) {
        if (isOfKind(kind, bytes)) return &kind;
    }
    return nullptr;
}

}  // namespace

std::string keyKindInWords(const std::string& bytes) {
    const Kind* kind = kindOf(bytes);
    return kind == nullptr ? "" : kind->name;
}

bool isPrivateKey(const std::string& bytes) {
    const Kind* kind = kindOf(bytes);
    return kind != nullptr && kind->isPrivate;
}

std::string adviceOnKeyFile(const std::string& bytes, const std::string& path, KeyUse use) {
    const Kind* kind = kindOf(bytes);
    if (kind == nullptr) return "";
    const char* todo = use == KeyUse::ePrivate ? kind->asPrivate : kind->asPublic;
    if (todo == nullptr) return "";
    std::string advice = std::string(kind->name) + "; " + todo;
    constexpr char kPlace[] = "FILE";
    if (const size_t at = advice.find(kPlace); at != std::string::npos)
        advice.replace(at, sizeof kPlace - 1, path);
    return advice;
}

namespace {

constexpr char kOnlyVerified[] =
    "; a device verifies RSA keys of 2048 bits only, which \"rovu-pack keygen\" makes";

using Bio = Handle<BIO, BIO_free>;
using RsaKey = Handle<RSA, RSA_free>;

std::string kindOf(const SigningKey& key) {
    if (EVP_PKEY_base_id(key.get()) == EVP_PKEY_RSA)
        return "an RSA key of " + std::to_string(EVP_PKEY_bits(key.get())) + " bits";
    const char* name = OBJ_nid2ln(EVP_PKEY_base_id(key.get()));
    return std::string("not an RSA key, but one of the kind ") + (name == nullptr ? "unknown" : name);
}

// After a failed read, whose reason libcrypto still knows.
Fault refusePrivate(const std::string& path) {
    Fault fault = cryptoFault(path + ": no private key in PEM", EINVAL);
    std::string bytes;
    if (readWholeFile(path, &bytes)) return fault;  // a pipe has been read already
    const std::string advice = adviceOnKeyFile(bytes, path, KeyUse::ePrivate);
    return advice.empty() ? fault : Fault(EINVAL, path + ": " + advice);
}

Fault readPrivateFile(const std::string& path, PassPhrase* passPhrase, SigningKey* key) {
    File file;
    if (Fault fault = openFileOrPipe(path, &file)) return fault;
    key->reset(PEM_read_PrivateKey(file.get(), nullptr, PassPhrase::answer, passPhrase), EVP_PKEY_free);
    if (*key != nullptr) return {};
    if (const Fault fault = passPhrase->complaint()) return fault.of(path);
    return refusePrivate(path);
}

Fault refusePublic(const std::string& path, const std::string& bytes) {
    const Fault fault = cryptoFault(path + ": no public key in PEM", EINVAL);
    const std::string advice = adviceOnKeyFile(bytes, path, KeyUse::ePublic);
    if (!advice.empty()) return {EINVAL, path + ": " + advice};
    const Bio memory(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    const SigningKey other(memory == nullptr ? nullptr
                                             : PEM_read_bio_PUBKEY(memory.get(), nullptr, nullptr, nullptr),
                           EVP_PKEY_free);
    ERR_clear_error();
    return other == nullptr ? fault : Fault(EINVAL, path + ": " + kindOf(other) + kOnlyVerified);
}

// The first one that libcrypto finds, as for the device's code. Null: none.
SigningKey deviceKeyIn(const std::string& bytes) {
    const Bio memory(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (memory == nullptr) return nullptr;
    RsaKey rsa(PEM_read_bio_RSA_PUBKEY(memory.get(), nullptr, nullptr, nullptr));
    SigningKey key(EVP_PKEY_new(), EVP_PKEY_free);
    if (rsa == nullptr || key == nullptr || EVP_PKEY_assign(key.get(), EVP_PKEY_RSA, rsa.get()) != 1)
        return nullptr;
    static_cast<void>(rsa.release());  // the key owns it now
    return key;
}

}  // namespace

Fault readSigningKey(const std::string& name, const std::string& passSource, SigningKey* key) {
    const bool isOnToken = isTokenUri(name);
    const auto passPhrase = std::make_shared<PassPhrase>(isOnToken ? "PIN" : "pass phrase");
    if (Fault fault = passPhrase->read(passSource, "--key-pass")) return fault;
    Fault fault =
        isOnToken ? readTokenKey(name, passPhrase, key) : readPrivateFile(name, passPhrase.get(), key);
    if (fault) return fault.of("--key");
    if (EVP_PKEY_base_id(key->get()) == EVP_PKEY_RSA && EVP_PKEY_bits(key->get()) == kKeyBits) return {};
    const std::string shownName = isOnToken ? splitTokenUri(name).object : name;
    return {EINVAL, "--key: " + shownName + ": " + kindOf(*key) + kOnlyVerified};
}

bool isReadableByOthers(const std::string& name) {
    struct stat status;
    return !isTokenUri(name) && stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

Fault readPublicKey(const std::string& path, PublicKey* key) {
    if (Fault fault = readWholeFile(path, &key->pem)) return fault;
    key->key = deviceKeyIn(key->pem);
    if (key->key == nullptr) return refusePublic(path, key->pem);
    if (EVP_PKEY_size(key->key.get()) == static_cast<int>(kSignatureSize)) return {};
    return {EINVAL, path + ": " + kindOf(key->key) + kOnlyVerified};
}
