#include "execution/OperationPerformer.h"

#include "archive/SafeArchiveService.h"
#include "common/FileUrl.h"
#include "common/JsonRecord.h"
#include "execution/OperationPlanner.h"
#include "execution/PathKeys.h"
#include "listing/FileTagMetadata.h"
#include "operations/FileDigestMemory.h"
#include "operations/OperationFiles.h"
#include "platform/TreeCopy.h"

#include <cerrno>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi {

namespace {

using Performed = OperationItemPerformed;
using Outcome = OperationItemOutcome;

Outcome failed(const Error& error) { return OperationItemFailure{error, std::nullopt, false}; }

// A failure after the file system visibly changed: the message and what now exists.
Outcome mutationFailure(const QString& message, Performed outcome, bool cancelled)
{
    return OperationItemFailure{Error::named(OperationPerformer::mutationFailureDomain, 1, message), std::move(outcome),
                                cancelled};
}

bool exists(const QUrl& url)
{
    struct stat st {};
    return ::lstat(pathBytes(url).constData(), &st) == 0;
}

// Everything one item's work needs, and its steps.
class ItemWork {
public:
    ItemWork(OperationKind kind, const FileOperationItem& item, const std::optional<QUrl>& staging,
             const QStringList& tags, OperationTrashProvider& trash, OperationCancellationToken& cancellation,
             const OperationPerformer::StagingObserver& observer, const std::function<Status()>& recorded)
        : kind_(kind), item_(item), staging_(staging), tags_(tags), trash_(trash), cancellation_(cancellation),
          observer_(observer), recorded_(recorded)
    {
    }

    Outcome run()
    {
        if (const std::optional<Error> broken = missingPrecondition())
            return failed(*broken);
        if (const std::optional<Error> refused = revalidate())
            return failed(*refused);
        // The trash provider asks for the record itself, once the Trash's own record of the
        // item is written; every other kind waits for it before anything changes.
        if (kind_ != OperationKind::trash) {
            if (Status onRecord = isRecorded(); !onRecord.ok())
                return failed(onRecord.error());
        }
        switch (kind_) {
        case OperationKind::copy:
        case OperationKind::duplicate:
            return copy();
        case OperationKind::move:
        case OperationKind::rename:
            return move();
        case OperationKind::trash:
            return moveToTrash();
        case OperationKind::tags:
            return setTags();
        case OperationKind::newFolder:
            return newFolder();
        case OperationKind::alias:
            return alias();
        case OperationKind::compressZIP:
            return compress();
        case OperationKind::extractZIP:
            return extract();
        }
        return failed(Error::invalid(QStringLiteral("This operation is not supported.")));
    }

private:
    bool cancelled() const { return cancellation_.isCancelled(); }
    // A change the user will see (a publication, a move, a trash, tags) may begin: false once a
    // stop was asked. From here a stop that gives up waiting counts the item as changed.
    bool mayChange() { return cancellation_.beginChange(); }
    // The engine stopped waiting for this item: nothing more changes on disk, not even a clean-up.
    const CancellationFlag& dropped() const { return cancellation_.dropped(); }
    Status isRecorded() const { return recorded_ ? recorded_() : Status(); }

    // Planning guarantees these; an item that lacks them is refused before anything happens.
    std::optional<Error> missingPrecondition() const
    {
        const bool needsSource = kind_ != OperationKind::newFolder;
        const bool needsDestination = kind_ != OperationKind::trash && kind_ != OperationKind::tags;
        const bool needsFingerprint = kind_ == OperationKind::copy || kind_ == OperationKind::duplicate
                                      || kind_ == OperationKind::move || kind_ == OperationKind::compressZIP
                                      || kind_ == OperationKind::extractZIP;
        // A rename and a move within one volume use the staging location only in the cases
        // that report its absence themselves.
        const bool needsStaging = needsDestination && kind_ != OperationKind::move && kind_ != OperationKind::rename;
        if ((needsSource && !item_.source) || (needsDestination && !item_.destination)
            || (needsFingerprint && !item_.fingerprint) || (needsStaging && !staging_))
            return Error::invalid(QStringLiteral("This item’s plan is incomplete. Create a new preview."));
        return std::nullopt;
    }

    std::optional<Error> revalidate() const
    {
        if (cancelled())
            return Error::cancelled();
        if (item_.source && item_.fingerprint) {
            const Result<FileFingerprint> now = OperationFiles::fingerprint(*item_.source);
            if (!now.ok())
                return now.error();
            if (*now != *item_.fingerprint)
                return Error::changed(urlName(*item_.source)
                                      + QStringLiteral(" changed since the preview. Create a new preview."));
        }
        if (cancelled())
            return Error::cancelled();
        if (item_.destination) {
            const Result<QString> folder = OperationFiles::identity(parentUrl(*item_.destination));
            if (!folder.ok())
                return folder.error();
            if (!item_.destinationParentIdentity || *item_.destinationParentIdentity != *folder)
                return Error::changed(QStringLiteral("The destination folder changed since the preview."));
            if (exists(*item_.destination) && !caseOnlyAllowance())
                return Error::collision(urlName(*item_.destination)
                                        + QStringLiteral(" appeared after the preview. It was preserved; create a new preview."));
            if (staging_ && exists(*staging_))
                return Error::collision(QStringLiteral("An operation staging path is already occupied."));
        }
        return std::nullopt;
    }

    // A rename that changes only the spelling of a name, where the new spelling already
    // reaches the item itself (a folder that folds case).
    bool caseOnlyAllowance() const
    {
        if (kind_ != OperationKind::rename || !item_.source
            || PathKeys::destinationKey(*item_.source) != PathKeys::destinationKey(*item_.destination))
            return false;
        if (!item_.fingerprint)
            return !OperationFiles::identity(*item_.destination).ok();
        return PathKeys::namesItemItself(*item_.destination, item_.fingerprint->identity);
    }

    // Same kind, byte count and content, and the metadata as the destination keeps it: what
    // a faithful copy holds. Where the destination keeps everything, that is the source's
    // metadata digest itself; elsewhere both sides are compared under the destination's rules.
    bool contentMatch(const FileFingerprint& copy, const QString& keptCopy, const QString& keptSource,
                      const OperationFiles::KeptMetadata& kept) const
    {
        const FileFingerprint& planned = *item_.fingerprint;
        const bool metadataKept =
            kept.keepsEverything() ? copy.metadataDigest == planned.metadataDigest : keptCopy == keptSource;
        return copy.kind == planned.kind && copy.byteCount == planned.byteCount
               && copy.contentDigest == planned.contentDigest && metadataKept;
    }

    // A failure while the staging location holds only what this item made there: the staged
    // result is removed (it is a copy, an archive or a new item; the original is elsewhere),
    // and the error names the item where it will be seen rather than its hidden staging name.
    Outcome failedStaged(const Error& error) const
    {
        // Where the removal fails the staging item stays, and the caller records its location.
        // Dropped work leaves it too, as a crash would: the receipt already names it.
        if (!dropped().isCancelled())
            (void)TreeCopy::remove(*staging_);
        return failed(shownAtDestination(error));
    }

    // A failure of the step that creates the staging item: when the staging name was taken by
    // someone else in the meantime, what is there is not ours and stays.
    Outcome failedCreating(const Error& error) const
    {
        const bool occupied = (error.isPosix(EEXIST) && error.path() == displayPath(*staging_))
                              || error.isFileOperation(Error::FileOperationCase::collision);
        if (occupied)
            return failed(error);
        return failedStaged(error);
    }

    Error shownAtDestination(const Error& error) const
    {
        if (error.domain() != Error::Domain::posix || !item_.destination)
            return error;
        const QString staged = displayPath(*staging_);
        if (error.path() != staged && !error.path().startsWith(staged + QLatin1Char('/')))
            return error;
        return Error::posix(error.code(), displayPath(*item_.destination) + error.path().mid(staged.size()));
    }

    // Copies the source to the staging location, verifies the copy and the source, and
    // publishes the copy. Everything before the rename is invisible at the destination; a
    // failure on the way removes the staging copy. `publishing` keeps the verified digest
    // of a copied file valid through the publishing rename while it lives.
    std::optional<Outcome> copyVerifyAndPublish(std::optional<FileDigestMemory::Renaming>& publishing)
    {
        const Status copied = TreeCopy::copy(*item_.source, *staging_, dropped());
        if (!copied.ok())
            return failedCreating(copied.error());
        if (observer_)
            observer_(*staging_);
        if (cancelled())
            return failedStaged(Error::cancelled());
        const OperationFiles::KeptMetadata kept = OperationFiles::keptMetadata(*staging_);
        // The source is fingerprinted again on a thread of its own while the staging copy is
        // verified: both walks only read, and the source's starts after the copy is done.
        QString keptSource;
        std::future<Result<FileFingerprint>> sourceCheck = std::async(std::launch::async, [&] {
            return OperationFiles::fingerprint(*item_.source, dropped(), &kept, &keptSource);
        });
        QString keptCopy;
        const Result<FileFingerprint> copy = OperationFiles::fingerprint(*staging_, dropped(), &kept, &keptCopy);
        const Result<FileFingerprint> source = sourceCheck.get();
        if (!copy.ok())
            return failedStaged(copy.error());
        if (cancelled())
            return failedStaged(Error::cancelled());
        if (!source.ok())
            return failedStaged(source.error());
        if (cancelled())
            return failedStaged(Error::cancelled());
        if (!contentMatch(*copy, keptCopy, keptSource, kept) || *source != *item_.fingerprint)
            return failedStaged(Error::changed(QStringLiteral(
                "The source changed or the copy could not be verified. The original was preserved.")));
        if (exists(*item_.destination))
            return failedStaged(
                Error::collision(QStringLiteral("The destination appeared during copying. Both items were preserved.")));
        if (!mayChange())
            return failedStaged(Error::cancelled());
        publishing.emplace(pathBytes(*staging_));
        const Status published = OperationFiles::exclusiveMove(*staging_, *item_.destination);
        if (!published.ok())
            return failedStaged(published.error());
        publishing->renamed();
        return std::nullopt;
    }

    Outcome copy()
    {
        if (cancelled())
            return failed(Error::cancelled());
        std::optional<FileDigestMemory::Renaming> publishing;
        if (std::optional<Outcome> stopped = copyVerifyAndPublish(publishing))
            return *stopped;
        const Result<FileFingerprint> after = OperationFiles::fingerprint(*item_.destination);
        publishing.reset();
        if (!after.ok())
            return failed(after.error());
        if (cancelled())
            return mutationFailure(QStringLiteral("The verified copy was published just before cancellation reached its "
                                                  "checkpoint. The original was retained."),
                                   Performed{item_.destination, std::nullopt, *after}, true);
        return Performed{item_.destination, std::nullopt, *after};
    }

    Outcome move()
    {
        const Result<struct stat> source = OperationFiles::info(*item_.source);
        if (!source.ok())
            return failed(source.error());
        const Result<struct stat> folder = OperationFiles::info(parentUrl(*item_.destination));
        if (!folder.ok())
            return failed(folder.error());
        if (kind_ == OperationKind::move && source->st_dev != folder->st_dev)
            return moveAcrossVolumes();

        if (!mayChange())
            return failed(Error::cancelled());
        if (!exists(*item_.destination)) {
            const Status moved = OperationFiles::exclusiveMove(*item_.source, *item_.destination);
            if (!moved.ok())
                return failed(moved.error());
        } else {
            // The destination is the item itself under another spelling: two renames, by way
            // of the staging name.
            if (!staging_)
                return failed(Error::invalid(QStringLiteral("Missing rename staging location.")));
            const Status hidden = OperationFiles::exclusiveMove(*item_.source, *staging_);
            if (!hidden.ok())
                return failed(hidden.error());
            const Status renamed = OperationFiles::exclusiveMove(*staging_, *item_.destination);
            if (!renamed.ok()) {
                // Never leave the user's item under a hidden staging name.
                (void)OperationFiles::exclusiveMove(*staging_, *item_.source);
                return failed(renamed.error());
            }
        }
        const Result<FileFingerprint> after = OperationFiles::fingerprint(*item_.destination);
        if (!after.ok())
            return failed(after.error());
        return Performed{item_.destination, std::nullopt, *after};
    }

    Outcome moveAcrossVolumes()
    {
        if (!staging_)
            return failed(Error::invalid(QStringLiteral("Missing transfer staging location.")));
        if (cancelled())
            return failed(Error::cancelled());
        std::optional<FileDigestMemory::Renaming> publishing;
        if (std::optional<Outcome> stopped = copyVerifyAndPublish(publishing))
            return *stopped;
        const Result<FileFingerprint> destination = OperationFiles::fingerprint(*item_.destination);
        publishing.reset();
        if (!destination.ok())
            return failed(destination.error());

        // From here the verified copy exists and the original is still in place.
        const Performed kept{item_.destination, std::nullopt, *destination};
        const QString cancelledMessage = QStringLiteral(
            "Cancelled after the verified destination copy was created. The original was retained; neither item was deleted.");
        const auto sourceNotTrashed = [&](const Error& inner) {
            if (inner.isCancelled())
                return mutationFailure(cancelledMessage, kept, true);
            return mutationFailure(QStringLiteral("The verified destination was created, but the source could not be "
                                                  "moved to Trash. Inspect both locations before retrying: ")
                                       + inner.text(),
                                   kept, false);
        };
        if (cancelled())
            return mutationFailure(cancelledMessage, kept, true);
        const Result<FileFingerprint> source = OperationFiles::fingerprint(*item_.source);
        if (!source.ok())
            return sourceNotTrashed(source.error());
        if (*source != *item_.fingerprint)
            return sourceNotTrashed(Error::changed(QStringLiteral("The source changed after the copy was published.")));
        if (!mayChange())
            return mutationFailure(cancelledMessage, kept, true);
        const Result<QUrl> recovery = trash_.trash(*item_.source);
        if (!recovery.ok())
            return sourceNotTrashed(recovery.error());

        const Result<FileFingerprint> after = OperationFiles::fingerprint(*item_.destination);
        if (!after.ok())
            return mutationFailure(
                QStringLiteral("The move completed, but the result could not be verified for Undo: ") + after.error().text(),
                Performed{item_.destination, *recovery, std::nullopt}, false);
        return Performed{item_.destination, *recovery, *after};
    }

    Outcome moveToTrash()
    {
        if (!mayChange())
            return failed(Error::cancelled());
        const Result<QUrl> location = trash_.trashWhenReady(*item_.source, [this](const QUrl&) { return isRecorded(); });
        if (!location.ok())
            return failed(location.error());
        const Result<FileFingerprint> after = OperationFiles::fingerprint(*location);
        if (!after.ok())
            return mutationFailure(
                QStringLiteral("The item is in Trash, but Dozi could not verify it for automatic restoration: ")
                    + after.error().text(),
                Performed{*location, std::nullopt, std::nullopt}, false);
        return Performed{*location, std::nullopt, *after};
    }

    Outcome setTags()
    {
        // The whole list is written: tags not in it go, an empty list removes them all.
        if (!mayChange())
            return failed(Error::cancelled());
        const Status written = FileTagMetadata::setNames(*item_.source, tags_);
        if (!written.ok())
            return failed(written.error());
        const Result<FileFingerprint> after = OperationFiles::fingerprint(*item_.source);
        if (!after.ok())
            return mutationFailure(QStringLiteral("Tags were set, but Dozi could not verify the resulting item: ")
                                       + after.error().text(),
                                   Performed{item_.source, std::nullopt, std::nullopt}, false);
        return Performed{item_.source, std::nullopt, *after};
    }

    Outcome newFolder()
    {
        if (cancelled())
            return failed(Error::cancelled());
        if (::mkdir(pathBytes(*staging_).constData(), 0777) != 0)
            return failed(shownAtDestination(lastPosixError(displayPath(*staging_))));
        if (cancelled())
            return failedStaged(Error::cancelled());
        return publish();
    }

    // An alias is a symbolic link to the source's absolute, normalised path.
    Outcome alias()
    {
        const QByteArray target = pathBytes(*item_.source);
        if (cancelled())
            return failed(Error::cancelled());
        if (::symlink(target.constData(), pathBytes(*staging_).constData()) != 0)
            return failed(shownAtDestination(lastPosixError(displayPath(*staging_))));
        if (cancelled())
            return failedStaged(Error::cancelled());
        return publish();
    }

    Outcome compress()
    {
        if (cancelled())
            return failed(Error::cancelled());
        const Status packed = SafeArchiveService().compress(*item_.source, *staging_);
        if (!packed.ok())
            return failedCreating(packed.error());
        return checkSourceAndPublish(
            QStringLiteral("The source changed while its ZIP archive was being created. The source was preserved."));
    }

    Outcome extract()
    {
        if (cancelled())
            return failed(Error::cancelled());
        const Status unpacked = SafeArchiveService().extract(*item_.source, *staging_, dropped());
        if (!unpacked.ok())
            return failedCreating(unpacked.error());
        return checkSourceAndPublish(QStringLiteral("The archive changed during extraction. The archive was preserved."));
    }

    Outcome checkSourceAndPublish(const QString& changedText)
    {
        if (cancelled())
            return failedStaged(Error::cancelled());
        const Result<FileFingerprint> source = OperationFiles::fingerprint(*item_.source);
        if (!source.ok())
            return failedStaged(source.error());
        if (*source != *item_.fingerprint)
            return failedStaged(Error::changed(changedText));
        if (cancelled())
            return failedStaged(Error::cancelled());
        return publish();
    }

    Outcome publish()
    {
        if (!mayChange())
            return failedStaged(Error::cancelled());
        const Status published = OperationFiles::exclusiveMove(*staging_, *item_.destination);
        if (!published.ok())
            return failedStaged(published.error());
        const Result<FileFingerprint> after = OperationFiles::fingerprint(*item_.destination);
        if (!after.ok())
            return failed(after.error());
        return Performed{item_.destination, std::nullopt, *after};
    }

    OperationKind kind_;
    const FileOperationItem& item_;
    const std::optional<QUrl>& staging_;
    const QStringList& tags_;
    OperationTrashProvider& trash_;
    OperationCancellationToken& cancellation_;
    const OperationPerformer::StagingObserver& observer_;
    const std::function<Status()>& recorded_;
};

} // namespace

OperationItemOutcome OperationPerformer::perform(OperationKind kind, const FileOperationItem& item,
                                                 const std::optional<QUrl>& staging, const QStringList& tags,
                                                 OperationTrashProvider& trash,
                                                 OperationCancellationToken& cancellation,
                                                 const StagingObserver& stagingObserver,
                                                 const std::function<Status()>& recorded)
{
    return ItemWork(kind, item, staging, tags, trash, cancellation, stagingObserver, recorded).run();
}

OperationItemWork OperationPerformer::work(StagingObserver stagingObserver)
{
    return [observer = std::move(stagingObserver)](const OperationItemStep& step) -> OperationItemOutcome {
        if (!step.trash || !step.cancellation)
            return failed(Error::unavailable(QStringLiteral("The operation could not be started.")));
        return perform(step.kind, step.item, step.staging, step.tags, *step.trash, *step.cancellation, observer,
                       step.recorded);
    };
}

std::optional<QUrl> OperationPerformer::stagingLocation(const QUuid& planId, const FileOperationItem& item)
{
    if (!item.destination)
        return std::nullopt;
    return childUrl(parentUrl(*item.destination),
                    QStringLiteral(".dozi-") + uuidText(planId) + QLatin1Char('-') + uuidText(item.id));
}

OperationExecution OperationPerformer::execution(StagingObserver stagingObserver)
{
    return OperationExecution{&OperationPlanner::plan, work(std::move(stagingObserver)), &stagingLocation};
}

} // namespace dozi
