#include "platform/ServerConnector.h"

#include "platform/Alerts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <gio/gio.h>

namespace dozi {

namespace {

struct MountRequest {
    QPointer<QWidget> parent;
    GMountOperation* operation = nullptr;
};

QString fromUtf8(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// Our stand-in for the system's password prompt: only the fields the request asks for.
void askPassword(GMountOperation* operation, const char* message, const char* defaultUser, const char* defaultDomain,
                 GAskPasswordFlags flags, gpointer data)
{
    auto* request = static_cast<MountRequest*>(data);
    auto* dialog = new QDialog(request->parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Connect to Server"));
    auto* layout = new QVBoxLayout(dialog);
    // The server's words and the address typed are text, never markup.
    auto* text = new QLabel(fromUtf8(message), dialog);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* form = new QFormLayout;
    QLineEdit* user = nullptr;
    QLineEdit* domain = nullptr;
    QLineEdit* password = nullptr;
    if (flags & G_ASK_PASSWORD_NEED_USERNAME) {
        user = new QLineEdit(fromUtf8(defaultUser), dialog);
        user->setAccessibleName(QStringLiteral("User name"));
        form->addRow(QStringLiteral("User name:"), user);
    }
    if (flags & G_ASK_PASSWORD_NEED_DOMAIN) {
        domain = new QLineEdit(fromUtf8(defaultDomain), dialog);
        domain->setAccessibleName(QStringLiteral("Domain"));
        form->addRow(QStringLiteral("Domain:"), domain);
    }
    if (flags & G_ASK_PASSWORD_NEED_PASSWORD) {
        password = new QLineEdit(dialog);
        password->setEchoMode(QLineEdit::Password);
        password->setAccessibleName(QStringLiteral("Password"));
        form->addRow(QStringLiteral("Password:"), password);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton* connectButton = buttons->addButton(QStringLiteral("Connect"), QDialogButtonBox::AcceptRole);
    connectButton->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    g_object_ref(operation);
    QObject::connect(dialog, &QDialog::finished, dialog, [=](int result) {
        if (result == QDialog::Accepted) {
            if (user)
                g_mount_operation_set_username(operation, user->text().toUtf8().constData());
            if (domain)
                g_mount_operation_set_domain(operation, domain->text().toUtf8().constData());
            if (password) {
                QByteArray secret = password->text().toUtf8();
                g_mount_operation_set_password(operation, secret.constData());
                secret.fill('\0');
                password->clear();
            }
            g_mount_operation_set_password_save(operation, G_PASSWORD_SAVE_NEVER);
            g_mount_operation_reply(operation, G_MOUNT_OPERATION_HANDLED);
        } else {
            g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
        }
        g_object_unref(operation);
    });
    dialog->open();
}

void askQuestion(GMountOperation* operation, const char* message, const char** choices, gpointer data)
{
    auto* request = static_cast<MountRequest*>(data);
    auto* box = new QMessageBox(request->parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Connect to Server"));
    box->setText(fromUtf8(message));
    Alerts::usePlainText(box);
    QList<QAbstractButton*> answers;
    for (int i = 0; choices && choices[i]; ++i)
        answers.append(box->addButton(fromUtf8(choices[i]), QMessageBox::AcceptRole));
    g_object_ref(operation);
    QObject::connect(box, &QMessageBox::finished, box, [=] {
        const int chosen = int(answers.indexOf(box->clickedButton()));
        if (chosen >= 0) {
            g_mount_operation_set_choice(operation, chosen);
            g_mount_operation_reply(operation, G_MOUNT_OPERATION_HANDLED);
        } else {
            g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
        }
        g_object_unref(operation);
    });
    box->open();
}

void mounted(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* request = static_cast<MountRequest*>(data);
    GError* error = nullptr;
    if (!g_file_mount_enclosing_volume_finish(G_FILE(source), result, &error) && error) {
        const bool quiet = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
                           || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_FAILED_HANDLED)
                           || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED);
        if (!quiet) {
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Connect to Server"),
                                        QString::fromUtf8(error->message), QMessageBox::Ok, request->parent);
            Alerts::usePlainText(box);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
        g_error_free(error);
    }
    g_object_unref(request->operation);
    g_object_unref(source);
    delete request;
}

} // namespace

bool ServerConnector::supportsScheme(const QString& scheme)
{
    const char* const* schemes = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
    const QByteArray wanted = scheme.toLower().toUtf8();
    for (int i = 0; schemes && schemes[i]; ++i)
        if (wanted == schemes[i])
            return true;
    return false;
}

bool ServerConnector::open(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || !supportsScheme(url.scheme()))
        return false;
    GFile* file = g_file_new_for_uri(url.toString(QUrl::FullyEncoded).toUtf8().constData());
    if (!file)
        return false;
    auto* request = new MountRequest{parent_, g_mount_operation_new()};
    g_signal_connect(request->operation, "ask-password", G_CALLBACK(askPassword), request);
    g_signal_connect(request->operation, "ask-question", G_CALLBACK(askQuestion), request);
    g_file_mount_enclosing_volume(file, G_MOUNT_MOUNT_NONE, request->operation, nullptr, mounted, request);
    return true;
}

} // namespace dozi
