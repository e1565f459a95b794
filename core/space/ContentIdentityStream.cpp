/*
 * Hashes a file's two forks into one digest, each preceded by a domain text and its length. The
 * steps run start, data, startFork, fork, finish, where data and fork may be called many times, or
 * not at all for an empty fork. A misplaced step does not stop the hashing: it sets a flag, and
 * only finish reports it, by returning nothing.
 */
#include "space/ContentIdentityStream.h"

#include <array>

namespace dozi {

namespace {

void feedLength(Sha256& sha, quint64 length)
{
    // Most significant byte first, whatever the machine's byte order: 258 becomes six zero bytes,
    // then 1 and 2.
    std::array<unsigned char, 8> bytes{};
    for (int i = 7; i >= 0; --i) {
        bytes[size_t(i)] = static_cast<unsigned char>(length & 0xff);
        length >>= 8;
    }
    sha.update(bytes.data(), bytes.size());
}

} // namespace

void ContentIdentityStream::start(quint64 dataLength)
{
    if (stage_ != Stage::idle)
        refused_ = true;
    static constexpr char domain[] = "Dozi.ContentIdentity.v1\0DataFork";
    // The domain text, its zero byte, "DataFork" and the closing zero byte: 33 bytes.
    sha_.update(domain, sizeof domain);
    feedLength(sha_, dataLength);
    stage_ = Stage::data;
    declared_ = dataLength;
    fed_ = 0;
}

void ContentIdentityStream::data(QByteArrayView bytes)
{
    if (stage_ != Stage::data)
        refused_ = true;
    sha_.update(bytes.data(), size_t(bytes.size()));
    fed_ += quint64(bytes.size());
}

void ContentIdentityStream::startFork(quint64 forkLength)
{
    if (stage_ != Stage::data || fed_ != declared_)
        refused_ = true;
    static constexpr char domain[] = "\0ResourceFork";
    // A zero byte, "ResourceFork" and a zero byte: 14 bytes.
    sha_.update(domain, sizeof domain);
    feedLength(sha_, forkLength);
    stage_ = Stage::fork;
    declared_ = forkLength;
    fed_ = 0;
}

void ContentIdentityStream::fork(QByteArrayView bytes)
{
    if (stage_ != Stage::fork)
        refused_ = true;
    sha_.update(bytes.data(), size_t(bytes.size()));
    fed_ += quint64(bytes.size());
}

std::optional<QString> ContentIdentityStream::finish()
{
    // A file without a resource fork still needs startFork(0), as ending in the data stage counts
    // as incomplete.
    const bool complete = stage_ == Stage::fork && fed_ == declared_ && !refused_;
    stage_ = Stage::finished;
    const QByteArray text = sha_.finishText();
    if (!complete)
        return std::nullopt;
    return QString::fromLatin1(text);
}

} // namespace dozi
