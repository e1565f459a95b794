#pragma once

#include <QUrl>

namespace dozi {

// Tests and the benchmark driver only: hears a review scan's progress so a test can change the
// tree or cancel at the exact moment a race would, or a benchmark can name the files hashed. Calls may come from the scanner's hashing threads at once.
// Installed process-wide with Scoped; without one nothing is called.
class ScanObserver {
public:
    virtual ~ScanObserver() = default;
    // Before a folder is listed.
    virtual void listing(const QUrl& folder) { (void)folder; }
    // Before a file's content identity is computed, and after it was opened and checked.
    virtual void hashing(const QUrl& file) { (void)file; }
    virtual void opened(const QUrl& file) { (void)file; }
    // After each block of a file's data was hashed; `total` is the count so far.
    virtual void blockHashed(const QUrl& file, qint64 total) { (void)file; (void)total; }
    // Before each chunk of a metadata file is read; `offset` is where the chunk starts.
    virtual void metadataChunk(const QUrl& file, qint64 offset) { (void)file; (void)offset; }

    static ScanObserver* current();

    class Scoped {
    public:
        explicit Scoped(ScanObserver& observer);
        ~Scoped();
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        ScanObserver* previous_;
    };
};

} // namespace dozi
