#pragma once

#include "desktop/DisplayBounds.h"
#include "desktop/ShelfPlacement.h"
#include "model/FileKind.h"
#include "state/desktop/DesktopActivationGate.h"
#include "state/desktop/DesktopSessionPolicy.h"
#include "state/window/AppModel.h"
#include "state/commands/FileCommand.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace dozi {

class AppModel;
class DesktopController;
struct AppContext;

// One connected screen as the shelves see it.
struct DesktopDisplayDescriptor {
    QString id;
    QString name;
    DisplayBounds bounds;  // bounds.id == id
};

// A shelf window's frame in the planner's space (bottom-left corner, y up).
struct ShelfFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const ShelfFrame&) const = default;
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    double maxY() const { return y + height; }
};

// The screens in screen order; `changed` once for a burst of screen changes.
class DisplaySource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::vector<DesktopDisplayDescriptor> displays() const = 0;
Q_SIGNALS:
    void changed();
};

// The machine woke from sleep.
class WakeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void didWake();
};

// The shelf windows, one per kind, made and kept by the platform.
class ShelfWindows {
public:
    // A user drag ended with the window moved: its kind, new frame and the placement its
    // content was last built from.
    using MoveFinished = std::function<void(FileKind, const ShelfFrame&, const std::optional<ShelfPlacement>&)>;

    virtual ~ShelfWindows() = default;
    // Why shelves cannot show in this session, or nothing when they can.
    virtual std::optional<QString> unavailableReason() const { return std::nullopt; }
    // Makes the kind's window, not shown yet.
    virtual void make(FileKind kind, MoveFinished onUserMoveFinished) = 0;
    virtual bool has(FileKind kind) const = 0;
    // Sets the frame from the placement (deferred while the user drags the window).
    virtual void applyPlacementFrame(FileKind kind, const ShelfPlacement& placement, bool reconcileFrames) = 0;
    // Whether the window needs a new shelf view for this placement (none yet, or another).
    virtual bool needsContent(FileKind kind, const ShelfPlacement& placement) const = 0;
    // Gives the window a new shelf view built from the placement; it becomes its last placement.
    virtual void host(FileKind kind, const ShelfPlacement& placement, DesktopController& controller,
                      AppModel& model) = 0;
    virtual void show(FileKind kind) = 0;
    // Cancels a user drag and hides the window without closing it.
    virtual void hide(FileKind kind) = 0;
    // Forgets every window (they are hidden first).
    virtual void releaseAll() = 0;
    // Whether a shelf window is the active window.
    virtual bool isActive() const = 0;
};

// The desktop shelves: switches them on and off, keeps one shelf window per kind present on
// the Desktop in step with the folder, the displays and the saved layout, and routes the
// shelves' file commands. One per process; main thread only.
class DesktopController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)
    Q_PROPERTY(int shelfCount READ shelfCount NOTIFY shelfCountChanged)
    Q_PROPERTY(std::optional<QString> operationStatus READ operationStatus NOTIFY operationStatusChanged)
    Q_PROPERTY(bool isEnabling READ isEnabling NOTIFY isEnablingChanged)

public:
    static inline const QString enabledKey = QStringLiteral("desktop.enabled");
    static inline const QString unavailableText =
        QStringLiteral("Desktop shelves need an X11 display, and this session has none.");
    static constexpr std::chrono::milliseconds entriesDebounce{150};
    static constexpr std::chrono::milliseconds saveDelay{250};
    static constexpr double placeInset = 24;
    static inline const QString noRoomText =
        QStringLiteral("There is no room for a larger shelf on this display without covering another shelf.");

    // The platform's parts; absent windows or displays mean the shelves cannot show.
    struct Platform {
        std::shared_ptr<ShelfWindows> windows;
        std::shared_ptr<DisplaySource> displays;
        std::shared_ptr<WakeSource> wake;
        // The Desktop probe of an enable run: the listing error's text, or nothing when the
        // folder lists. The first batch of a real listing on the pool when absent.
        std::function<QFuture<std::optional<QString>>(const QUrl& desktop)> probe;
    };

    // Starts switching the shelves on after the caller returns to the event loop when
    // "desktop.enabled" is true and this is no fixture run.
    DesktopController(const AppContext& context, Platform platform, QObject* parent = nullptr);
    ~DesktopController() override;

    // "Dozi couldn’t open Desktop. <description> Choose Desktop in a file-manager window to check its access."
    static QString openFailureText(const QString& description);
    // "Shelf layout couldn’t be saved: <description>"
    static QString saveFailureText(const QString& description);
    // Why the shelves stay off when the stored layout record cannot be read, with the way out.
    static QString layoutDamagedText();
    // The last switch-on found the stored layout unreadable; `resetLayout` sets it aside.
    bool layoutDamaged() const { return layoutDamaged_; }

    // Virtual, with disable, enable, toggle and resetLayout, for the services' and the
    // settings' test doubles.
    virtual bool isEnabled() const { return isEnabled_; }
    virtual std::optional<QString> error() const { return error_; }
    virtual int shelfCount() const { return shelfCount_; }
    const std::optional<QString>& operationStatus() const { return operationStatus_; }
    virtual bool isEnabling() const { return isEnabling_; }
    // Why shelves cannot show in this session (no X11 display), or nothing.
    virtual std::optional<QString> unavailableReason() const;

    // Empty until the services set them.
    std::function<void(const QUrl& url, const QSet<QString>& selection, const std::optional<FileCommand>& command)>
        onOpen;
    std::function<void()> onActivity;
    std::function<void(const QString& message)> onError;

    // One enable run; its outcome shows in the published state.
    virtual void enable() { (void)enableRun(); }
    // The same; the future finishes when the run ends (at once when one is pending or the
    // shelves are on).
    QFuture<void> enableRun();
    virtual void disable();
    virtual void toggle();
    void arrange(bool reconcileFrames);
    void saveLayout();
    void collapse(FileKind kind);
    void resize(FileKind kind, bool larger);
    void setDensity(FileKind kind, bool compact);
    void place(FileKind kind, const QString& displayID);
    void rememberUserMovedWindow(FileKind kind, const ShelfFrame& frame,
                                 const std::optional<ShelfPlacement>& lastPlacement);
    // The shelf menu's and the settings' reset: defaults for the current displays, arrange
    // reconciling frames, save. While the shelves are off because the stored layout cannot be
    // read, it sets that record aside (its bytes kept) and switches them on.
    virtual void resetLayout();
    void handle(const FileCommand& command, AppModel& model);

    std::vector<DisplayBounds> displayBounds() const;
    std::vector<std::pair<QString, QString>> displayChoices() const;
    virtual QUrl desktopURL() const { return desktopURL_; }
    virtual AppModel* commandModel() const;
    // The shelves' model while they are on.
    AppModel* model() const { return model_; }
    const std::vector<ShelfPlacement>& placements() const { return placements_; }
    void setPlacements(std::vector<ShelfPlacement> placements) { placements_ = std::move(placements); }

Q_SIGNALS:
    void isEnabledChanged(bool enabled);
    void errorChanged();
    void shelfCountChanged();
    void operationStatusChanged();
    void isEnablingChanged();
    // A switch-on ended without shelves, for `reason` (the text `error` now holds).
    void switchOnFailed(const QString& reason);
    // Any published property changed.
    void changed();

protected:
    // Test doubles of the services' tests: a controller that never switches on.
    explicit DesktopController(QObject* parent = nullptr);

private:
    void setEnabled(bool value);
    void setEnablingState(bool value);
    void setError(const std::optional<QString>& value);
    void setShelfCount(int value);
    void setOperationStatus(const std::optional<QString>& value);
    struct Run;
    void finishRun(const Run& run);
    void loadLayout(std::shared_ptr<Run> run);
    void completeRun(const Run& run, std::vector<ShelfPlacement> loaded);
    // `openingDesktop`: the description is why the Desktop could not be listed.
    void failRun(const Run& run, const QString& description, bool openingDesktop = true);
    void setLayoutDamaged(bool value);
    void setAsideDamagedLayout();
    void observeModel();
    void dropObservations();
    void reportModelError(const std::optional<QString>& message);
    ShelfPlacement* placementOf(FileKind kind);
    // The kinds that have a shelf shown: those on the Desktop now, the first alone when it
    // is empty.
    std::vector<FileKind> presentKinds() const;
    void afterKindChange(bool reconcileFrames);
    void writeEnabled(bool value);

    std::shared_ptr<AppContext> context_;
    Platform platform_;
    QUrl desktopURL_;
    bool fixture_ = true;
    QPointer<AppModel> model_;
    std::vector<ShelfPlacement> placements_;
    std::vector<QMetaObject::Connection> observations_;
    QTimer entriesDebounce_;
    QTimer layoutSave_;
    std::vector<ShelfPlacement> pendingSave_;
    DesktopActivationGate activation_;
    bool isArranging_ = false;

    bool isEnabled_ = false;
    std::optional<QString> error_;
    int shelfCount_ = 0;
    std::optional<QString> operationStatus_;
    bool isEnabling_ = false;
    bool layoutDamaged_ = false;
};

} // namespace dozi
