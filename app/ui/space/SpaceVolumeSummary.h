#pragma once

#include <QWidget>

class QLabel;

namespace dozi {

// The overview's capacity panel: a ring of the volume's used share with the drive symbol,
// the available bytes, the result's total and the note on logical sizes.
class SpaceVolumeSummary : public QWidget {
    Q_OBJECT

public:
    static inline const QString unavailableText = QStringLiteral("Volume capacity unavailable");
    static inline const QString noResultText = QStringLiteral("The scan is limited to the folder above.");
    static inline const QString noteText = QStringLiteral(
        "Logical size differs from space reclaimed. Shared file system data and Trash can affect actual availability.");

    explicit SpaceVolumeSummary(QWidget* parent = nullptr);

    // The ring's fraction and the three lines' texts.
    void show(double fraction, const QString& capacity, const QString& result);
    double fraction() const { return fraction_; }
    QLabel* capacityLabel() const { return capacity_; }
    QLabel* resultLabel() const { return result_; }
    QLabel* noteLabel() const { return note_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double fraction_ = 0;
    QWidget* ring_;
    QLabel* capacity_;
    QLabel* result_;
    QLabel* note_;
};

} // namespace dozi
