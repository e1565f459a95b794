// A desktop file manager on a private session bus: owns org.freedesktop.FileManager1 and
// writes each ShowItems call to the file given on the command line, one line per call:
// the URIs joined by tabs, then a tab and the startup id.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QFile>
#include <QStringList>
#include <QTextStream>

namespace {

class FileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FileManager(QString record) : record_(std::move(record)) {}

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId) { write(uris, startupId); }
    void ShowFolders(const QStringList& uris, const QString& startupId) { write(uris, startupId); }

private:
    void write(const QStringList& uris, const QString& startupId)
    {
        QFile file(record_);
        if (!file.open(QIODevice::Append | QIODevice::Text))
            return;
        QTextStream(&file) << uris.join(QLatin1Char('\t')) << QLatin1Char('\t') << startupId << '\n';
    }

    QString record_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        QTextStream(stderr) << "usage: dozi-fake-file-manager RECORD_FILE" << Qt::endl;
        return 2;
    }
    FileManager manager(app.arguments().at(1));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.FileManager1"))) {
        QTextStream(stderr) << "fake file manager: " << bus.lastError().message() << Qt::endl;
        return 1;
    }
    return app.exec();
}

#include "FakeFileManager.moc"
