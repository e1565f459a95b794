#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace dozi {

class AppModel;
class ServerMounter;
class SheetHeading;

// The sheet that hands a file server's address to the system, which asks for credentials and
// mounts the share. It checks only the address's form: a server scheme (smb, sftp, ftp, dav,
// davs, nfs) with a host.
class ConnectSheet : public QWidget {
    Q_OBJECT

public:
    // `servers` mounts (none: no mount can be started).
    ConnectSheet(AppModel* app, std::shared_ptr<ServerMounter> servers, QWidget* parent = nullptr);

    // Whether the text, exactly as typed, is an address the sheet hands on.
    static bool acceptable(const QString& address);

    void connectToServer();

    SheetHeading* heading() const { return heading_; }
    QLineEdit* field() const { return field_; }
    QLabel* validationLabel() const { return validation_; }
    // The message of the last refused attempt.
    std::optional<QString> validation() const;
    QPushButton* connectButton() const { return connect_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setValidation(const QString& message);

    QPointer<AppModel> app_;
    std::shared_ptr<ServerMounter> servers_;
    SheetHeading* heading_;
    QLineEdit* field_;
    QLabel* validation_;
    QPushButton* cancel_;
    QPushButton* connect_;
};

} // namespace dozi
