#pragma once

#include <QByteArray>

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdlib>

namespace dozi {

// Incremental SHA-256 over OpenSSL's EVP interface, which uses the processor's SHA
// instructions where it has them.
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new())
    {
        if (!context_)
            std::abort();
        reset();
    }
    ~Sha256() { EVP_MD_CTX_free(context_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void reset() { EVP_DigestInit_ex(context_, algorithm(), nullptr); }
    void update(const void* data, size_t size)
    {
        if (size > 0)
            EVP_DigestUpdate(context_, data, size);
    }
    // A field: the text's bytes and one 0x00.
    void field(const QByteArray& text)
    {
        update(text.constData(), size_t(text.size()));
        update("", 1);
    }
    std::array<unsigned char, 32> finish()
    {
        std::array<unsigned char, 32> digest{};
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_, digest.data(), &length);
        return digest;
    }
    // The digest as 64 lower-case hexadecimal digits.
    QByteArray finishText()
    {
        const auto digest = finish();
        return QByteArray(reinterpret_cast<const char*>(digest.data()), 32).toHex();
    }

private:
    // Fetched once: OpenSSL 3 looks the algorithm up again at every start given EVP_sha256(),
    // which costs more than hashing a small file.
    static const EVP_MD* algorithm()
    {
        static const EVP_MD* const fetched = [] {
            const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
            return md ? md : EVP_sha256();
        }();
        return fetched;
    }

    EVP_MD_CTX* context_;
};

} // namespace dozi
