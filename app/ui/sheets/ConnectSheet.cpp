#include "ui/sheets/ConnectSheet.h"

#include "state/window/AppModel.h"
#include "state/application/SystemIntegration.h"
#include "ui/kit/sheet/SheetHeading.h"
#include "ui/kit/sheet/SheetStrings.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace dozi {

ConnectSheet::ConnectSheet(AppModel* app, std::shared_ptr<ServerMounter> servers, QWidget* parent)
    : QWidget(parent), app_(app), servers_(std::move(servers)),
      heading_(new SheetHeading(SheetStrings::connectTitle, SheetStrings::connectSubtitle, QStringLiteral("network"), this)),
      field_(new QLineEdit(QStringLiteral("smb://"), this)),
      validation_(SheetStyle::label(QString(), 12, QFont::Normal, this)),
      cancel_(SheetStyle::button(SheetStrings::cancel, this)),
      connect_(SheetStyle::primaryButton(SheetStrings::connectButton, this))
{
    setWindowTitle(SheetStrings::connectTitle);
    setFixedWidth(520);
    field_->setPlaceholderText(SheetStrings::exampleServerAddress);
    field_->setAccessibleName(SheetStrings::serverAddress);
    SheetStyle::setColour(validation_, SheetStyle::failure());
    validation_->setWordWrap(true);
    validation_->hide();
    cancel_->setAccessibleName(cancel_->text());
    connect_->setAccessibleName(connect_->text());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(24);
    layout->addWidget(heading_);
    layout->addWidget(field_);
    layout->addWidget(validation_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(connect_);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (app_)
            app_->setSheet(std::nullopt);
    });
    // Return in the field reaches the dialog's default button, this one.
    connect(connect_, &QPushButton::clicked, this, &ConnectSheet::connectToServer);
}

void ConnectSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    field_->setFocus();
    field_->end(false);
}

bool ConnectSheet::acceptable(const QString& address)
{
    // Parsed exactly as typed: nothing is trimmed, so a leading space fails.
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && SystemIntegration::isServerScheme(url.scheme()) && !url.host().isEmpty();
}

std::optional<QString> ConnectSheet::validation() const
{
    return validation_->isHidden() ? std::nullopt : std::optional<QString>(validation_->text());
}

void ConnectSheet::setValidation(const QString& message)
{
    validation_->setText(message);
    validation_->setAccessibleName(message);
    validation_->show();
}

void ConnectSheet::connectToServer()
{
    const QString address = field_->text();
    if (!acceptable(address)) {
        setValidation(SheetStrings::enterServerAddress + SheetStrings::exampleServerAddress + QLatin1Char('.'));
        return;
    }
    // The text as typed, not a normalised form: the system reads the user's own address.
    if (!servers_ || !servers_->open(address)) {
        setValidation(SheetStrings::couldNotOpenServer);
        return;
    }
    QPointer<AppModel> app = app_;
    if (!app)
        return;
    app->setSheet(std::nullopt);
    if (app)
        app->setStatus(SheetStrings::openingServerConnection);
}

} // namespace dozi
