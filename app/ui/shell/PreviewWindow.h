#pragma once

#include "state/tools/PreviewController.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace dozi {

// One item as the preview shows it. Only regular files are read, within bounds; anything
// else, or anything that cannot be decoded, shows as a large icon with its name and size.
struct PreviewContent {
    enum class Kind { icon, image, text, pdf };
    static constexpr int imageAllocationLimitMB = 256;
    static constexpr qsizetype textLimit = 256 * 1024;

    Kind kind = Kind::icon;
    QString name;
    std::optional<qint64> size;
    QString iconName;
    QImage image; // image and pdf
    QString text;

    // Reads the item at `url` (any thread), images and pages scaled to fit `box`.
    static PreviewContent load(const QUrl& url, const QSize& box);
};

// The preview window: one non-modal tool window for the process, showing the controller's
// item at the current position. Left and Right page through the items; Space and Escape close.
class PreviewWindow : public QWidget, public PreviewPanel {
    Q_OBJECT

public:
    explicit PreviewWindow(QWidget* parent = nullptr);
    ~PreviewWindow() override;

    void setDataSource(PreviewController* source) override { source_ = source; }
    void reloadData() override;
    void setCurrentIndex(int index) override;
    void bringToFront() override;

    int currentIndex() const { return current_; }
    // What is shown once loading ends.
    PreviewContent::Kind shownKind() const { return shown_; }
    bool isLoading() const { return loading_; }

Q_SIGNALS:
    void contentShown();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadCurrent();
    void display(const PreviewContent& content);
    void fitImage();

    PreviewController* source_ = nullptr;
    int current_ = 0;
    quint64 generation_ = 0;
    bool loading_ = false;
    PreviewContent::Kind shown_ = PreviewContent::Kind::icon;
    QImage image_;
    QStackedWidget* pages_;
    QLabel* picture_;
    QPlainTextEdit* text_;
    QLabel* icon_;
    QLabel* iconName_;
    QLabel* iconSize_;
};

} // namespace dozi
