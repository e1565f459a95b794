#include <QCoreApplication>
#include <QTextStream>

#include <cstring>

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            QTextStream(stdout) << "Dozi " << DOZI_VERSION << Qt::endl;
            return 0;
        }
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Dozi"));
    QTextStream(stderr) << "Dozi " << DOZI_VERSION
                        << ": the window is not part of this build yet; use --version." << Qt::endl;
    return 0;
}
