#pragma once

#include "common/Result.h"
#include "creative/AssetInspection.h"
#include "creative/AssetLensResult.h"
#include "state/services/TaskHandle.h"

#include <QFuture>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace dozi {

class AppModel;

// The Asset Lens tool: the last inspection result, the (at most two) inspections picked for
// comparison and the running inspection. Only the last inspection started writes: Stop, a
// newer inspection and the tool's disappearance cancel the one before, and a cancelled task
// writes nothing.
class AssetLensState : public QObject {
    Q_OBJECT

public:
    // The service call, run off the main thread (tests hold it to release later).
    using Inspect = std::function<QFuture<Result<AssetLensResult>>(const std::vector<QUrl>& urls,
                                                                   const CancellationFlag& cancellation)>;
    static constexpr qint64 limit = 60;
    static constexpr qint64 readBudget = 64LL * 1024 * 1024;

    // A fresh Asset Lens service per call on Qt's pool, with the limit and read budget above.
    static Inspect onWorker();

    explicit AssetLensState(AppModel* app, QObject* parent = nullptr);
    AssetLensState(AppModel* app, Inspect inspect, QObject* parent = nullptr);
    ~AssetLensState() override;

    const std::optional<AssetLensResult>& result() const { return result_; }
    const QStringList& selected() const { return selected_; }
    bool working() const { return working_; }
    const std::optional<QString>& error() const { return error_; }
    // The picked inspections in the result's order.
    std::vector<AssetInspection> comparison() const;

    bool isChecked(const QString& id) const { return selected_.contains(id); }
    // A box that is off cannot be turned on while two are on.
    bool canCheck(const QString& id) const { return isChecked(id) || selected_.size() < 2; }
    void setChecked(const QString& id, bool checked);

    // The image entries of the window's selection, in the pane's order.
    std::vector<QUrl> selectedImages() const;
    bool canInspectSelection() const { return !working_ && !selectedImages().empty(); }
    bool canChoose() const { return !working_; }

    void inspect(const std::vector<QUrl>& urls);
    void inspectSelection();
    // "Choose Images…": the context's file panel for files of these types, several at once.
    void choose(const QStringList& imageTypes);
    void stop();
    void done();
    void disappear();

    // The texts of the tool's parts.
    static QString comparisonSummary(const AssetInspection& a, const AssetInspection& b);
    struct DensityLine {
        bool agrees = false;
        QString text;
        bool operator==(const DensityLine&) const = default;
    };
    static std::vector<DensityLine> densitySummary(const std::vector<AssetInspection>& assets);
    // 0 to 2 fraction digits in the locale.
    static QString number(double value, const QLocale& locale = QLocale());
    struct MetadataRow {
        QString label;
        QString value;
    };
    static std::vector<MetadataRow> metadata(const AssetInspection& asset, const QLocale& locale = QLocale());
    static QString colorDepth(const AssetInspection& asset);
    // "Orientation tag <n>; preview applies rotation." for an orientation other than 1.
    static std::optional<QString> orientationNote(const AssetInspection& asset);
    static QString issuesTitle(qsizetype count);
    static QString notReported() { return QStringLiteral("Not reported"); }

Q_SIGNALS:
    void changed();
    void resultChanged();
    void selectionChanged();

private:
    void cancelTask();

    QPointer<AppModel> app_;
    Inspect inspect_;
    std::optional<AssetLensResult> result_;
    QStringList selected_;
    bool working_ = false;
    std::optional<TaskHandle> task_;
    std::optional<QString> error_;
};

} // namespace dozi
