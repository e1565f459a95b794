#pragma once

#include <QString>

// The texts of the sheets, as the user reads them.
namespace dozi::SheetStrings {

// Operation review.
inline const QString reviewPrefix = QStringLiteral("Review ");
inline const QString reviewSubtitle =
    QStringLiteral("Confirm the exact sources and destinations. Every item is revalidated before the operation begins.");
inline const QString reviewNote = QStringLiteral(
    "Keep Both uses the exact names shown. Uncheck an item to Skip it. Existing files are never silently replaced.");
inline const QString includedSeparator = QStringLiteral(" included · ");
inline const QString skippedSuffix = QStringLiteral(" skipped");
inline const QString cancel = QStringLiteral("Cancel");
inline const QString include = QStringLiteral("Include");
inline const QString includeHelp = QStringLiteral("Uncheck to skip this item");
inline const QString includePrefix = QStringLiteral("Include ");
inline const QString itemTitle = QStringLiteral("Item");
inline const QString itemLower = QStringLiteral("item");
inline const QString skippedPrefix = QStringLiteral("Skipped: ");
inline const QString skipThisItem = QStringLiteral("Skip this item");

// Name sheet.
inline const QString newFolderTitle = QStringLiteral("New Folder");
inline const QString renameItem = QStringLiteral("Rename Item");
inline const QString renamePrefix = QStringLiteral("Rename ");
inline const QString nameLabel = QStringLiteral("Name");
inline const QString namePatternLabel = QStringLiteral("Name pattern");
inline const QString patternHint =
    QStringLiteral("Use {name} for the original name, {ext} for the extension, and {n} for a sequence number. You’ll "
                   "review every resulting name before anything changes.");
inline const QString reviewRename = QStringLiteral("Review Rename");
inline const QString createFolder = QStringLiteral("Create Folder");
inline const QString untitledFolder = QStringLiteral("Untitled folder");
inline const QString defaultPattern = QStringLiteral("{name} {n}.{ext}");

// Activity and recovery.
inline const QString activityTitle = QStringLiteral("Activity & Recovery");
inline const QString activitySubtitle =
    QStringLiteral("Durable operation receipts record actual outcomes. Undo revalidates the files and refuses to "
                   "overwrite changes made since the operation.");
inline const QString noOperations = QStringLiteral("No file operations yet");
inline const QString noOperationsDetail = QStringLiteral("Completed and interrupted file operations will appear here.");
inline const QString restore = QStringLiteral("Restore");
inline const QString undo = QStringLiteral("Undo");
inline const QString removeFromQueue = QStringLiteral("Remove from Queue");
inline const QString stopAfterCurrent = QStringLiteral("Stop After Current Item");
inline const QString warnings = QStringLiteral("Warnings");
inline const QString waitingInQueue = QStringLiteral("Waiting in queue");
inline const QString currentPrefix = QStringLiteral("Current: ");
// %2 and %1 below are counts with their noun ("1 item", "3 files").
inline const QString itemsProcessed = QStringLiteral("%1 of %2 processed");
inline const QString staging = QStringLiteral("Staging");
inline const QString recovery = QStringLiteral("Recovery");
inline const QString reveal = QStringLiteral("Reveal in File Manager");
inline const QString openFolder = QStringLiteral("Open Folder in Dozi");
inline const QString reviewHandoff = QStringLiteral("Review System Handoff…");
inline const QString operationsPaused = QStringLiteral("File operations paused");
inline const QString done = QStringLiteral("Done");

// System hand-off history.
inline const QString handoffsTitle = QStringLiteral("System Handoffs");
inline const QString refresh = QStringLiteral("Refresh");
inline const QString noHandoffs = QStringLiteral("No system handoffs recorded.");
inline const QString historyFailedPrefix = QStringLiteral("Couldn’t read system handoff history: ");
inline const QString handoffTimeSuffix = QStringLiteral(" · Permanent system action · No Undo");
inline const QString noRecordedOutcome = QStringLiteral("The system action has no recorded outcome.");
inline const QString awaitingAcknowledgment = QStringLiteral("Awaiting acknowledgment");
inline const QString outcomeRecorded = QStringLiteral("Outcome recorded");
inline const QString needsReview = QStringLiteral("Needs review");

// Tags.
inline const QString tagsTitle = QStringLiteral("Tags");
inline const QString tagsSubtitlePrefix = QStringLiteral("Set tags for ");
inline const QString tagsSubtitleSuffix =
    QStringLiteral(" selected items. Separate names with commas. Leaving this empty removes their tags.");
inline const QString tagsPlaceholder = QStringLiteral("Work, Personal, Green");
inline const QString saveTags = QStringLiteral("Save Tags");

// Connect to server.
inline const QString connectTitle = QStringLiteral("Connect to Server");
inline const QString connectSubtitle = QStringLiteral(
    "Enter an SMB, SFTP, FTP, WebDAV or NFS address. The system handles credentials and mounting; the mounted share "
    "appears in Locations.");
inline const QString exampleServerAddress = QStringLiteral("smb://server/share");
inline const QString connectButton = QStringLiteral("Connect");
inline const QString serverAddress = QStringLiteral("Server address");
inline const QString enterServerAddress = QStringLiteral("Enter a server address such as ");
inline const QString openingServerConnection = QStringLiteral("Opening server connection…");
inline const QString couldNotOpenServer = QStringLiteral("The system could not open this server address.");

// View options.
inline const QString viewOptionsTitle = QStringLiteral("View Options");
inline const QString appearanceForPrefix = QStringLiteral("Appearance for ");
inline const QString appearanceForSuffix = QStringLiteral(". Files stay in their original locations.");

// Tidy plan.
inline const QString tidyTitle = QStringLiteral("Review Tidy Plan");
inline const QString tidySubtitlePrefix = QStringLiteral("Move files from ");
inline const QString tidySubtitleSuffix =
    QStringLiteral(" into real folders grouped by kind. Uncheck anything you want to keep in place.");
inline const QString tidyNothingEligible = QStringLiteral("There are no eligible files to organise here.");
inline const QString tidyCollision = QStringLiteral("A file already exists here. Excluded to preserve both files.");
inline const QString tidyMoving = QStringLiteral("Moving reviewed items…");
inline const QString tidyValidating = QStringLiteral("Validating preview…");
inline const QString tidyArrow = QStringLiteral("→ ");
inline const QString movePrefix = QStringLiteral("Move ");
inline const QString filesSuffix = QStringLiteral(" Files");
inline const QString tidyChanged = QStringLiteral("A file changed after review. Close and review a fresh tidy plan.");
inline const QString tidyFolderFailed = QStringLiteral("The destination folder could not be created.");
inline const QString tidyNotOrdinaryFolder = QStringLiteral("The proposed destination is not an ordinary folder: ");
inline const QString tidyMovesFailed = QStringLiteral("Some files could not be moved. See Activity for each outcome.");
inline const QString tidyProgress = QStringLiteral("Tidy: %1 of %2 moved");
inline const QString tidyStopped = QStringLiteral("Stopped after current item · %1 of %2 moved");
inline const QString tidyMoved = QStringLiteral("Moved %1 into kind folders");

} // namespace dozi::SheetStrings
