#include "ui/shell/PreviewWindow.h"

#include "common/FileUrl.h"
#include "platform/FileSystemLanes.h"
#include "ui/kit/SymbolImages.h"
#include "ui/kit/WindowFront.h"
#include "state/services/MainThread.h"

#include <QFile>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi {

namespace {

QSize fitted(const QSize& size, const QSize& box)
{
    if (size.width() <= box.width() && size.height() <= box.height())
        return size;
    return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage readImage(QFile& file, const QSize& box)
{
    QImageReader reader(&file);
    reader.setAllocationLimit(PreviewContent::imageAllocationLimitMB);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    // What the header declares decides before any pixel is decoded.
    if (declared.isValid()
        && qint64(declared.width()) * declared.height() * 4 > qint64(PreviewContent::imageAllocationLimitMB) << 20)
        return {};
    if (declared.isValid())
        reader.setScaledSize(fitted(declared, box));
    return reader.read();
}

QImage renderFirstPage(int descriptor, const QSize& box)
{
    QPdfDocument document;
    // The descriptor already checked as a regular file, opened again through /proc.
    if (document.load(QStringLiteral("/proc/self/fd/%1").arg(descriptor)) != QPdfDocument::Error::None
        || document.pageCount() < 1)
        return {};
    const QSizeF points = document.pagePointSize(0);
    if (points.isEmpty())
        return {};
    const QImage page = document.render(0, fitted(points.toSize() * 2, box));
    if (page.isNull())
        return page;
    // Pages are drawn on paper, not on the window's background.
    QImage paper(page.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, page);
    painter.end();
    return paper;
}

} // namespace

PreviewContent PreviewContent::load(const QUrl& url, const QSize& box)
{
    PreviewContent content;
    content.name = urlName(url);
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(content.name, QMimeDatabase::MatchExtension);
    content.iconName = mime.iconName();
    // Opening without blocking: a FIFO's open would wait for a writer.
    const int descriptor = ::open(pathBytes(url).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return content;
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return content;
    }
    content.size = qint64(status.st_size);
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return content;
    }
    if (mime.name().startsWith(QLatin1String("image/"))) {
        content.image = readImage(file, box);
        if (!content.image.isNull())
            content.kind = Kind::image;
    } else if (mime.inherits(QStringLiteral("application/pdf"))) {
        content.image = renderFirstPage(descriptor, box);
        if (!content.image.isNull())
            content.kind = Kind::pdf;
    } else if (mime.inherits(QStringLiteral("text/plain"))) {
        content.text = QString::fromUtf8(file.read(textLimit));
        content.kind = Kind::text;
    }
    return content;
}

PreviewWindow::PreviewWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool), pages_(new QStackedWidget(this)), picture_(new QLabel(pages_)),
      text_(new QPlainTextEdit(pages_)), icon_(new QLabel), iconName_(new QLabel), iconSize_(new QLabel)
{
    setWindowTitle(QStringLiteral("Preview"));
    setAccessibleName(QStringLiteral("Preview"));
    resize(760, 560);
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setMinimumSize(1, 1);
    picture_->setAccessibleName(QStringLiteral("Preview image"));
    text_->setReadOnly(true);
    text_->setFocusPolicy(Qt::NoFocus);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setAccessibleName(QStringLiteral("Preview text"));
    auto* iconPage = new QWidget(pages_);
    auto* iconLayout = new QVBoxLayout(iconPage);
    iconLayout->addStretch(1);
    for (QLabel* label : {icon_, iconName_, iconSize_}) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        iconLayout->addWidget(label);
    }
    QFont title = iconName_->font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.3);
    iconName_->setFont(title);
    iconLayout->addStretch(1);
    pages_->addWidget(picture_);
    pages_->addWidget(text_);
    pages_->addWidget(iconPage);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::reloadData()
{
    current_ = 0;
    ++generation_;
}

void PreviewWindow::setCurrentIndex(int index)
{
    if (!source_ || source_->count() == 0)
        return;
    current_ = std::clamp(index, 0, source_->count() - 1);
    loadCurrent();
}

void PreviewWindow::bringToFront() { WindowFront::bring(this); }

void PreviewWindow::loadCurrent()
{
    const std::optional<QUrl> url = source_ ? source_->url(current_) : std::nullopt;
    if (!url)
        return;
    setWindowTitle(urlName(*url));
    setAccessibleName(windowTitle());
    const quint64 generation = ++generation_;
    loading_ = true;
    QPointer<PreviewWindow> self(this);
    const QSize box(1600, 1200);
    // Read in the lane of the file system the item leads into: one that stops answering keeps
    // the preview waiting, and nothing else.
    whenFinished(runOnFileSystem(*url, CancellationFlag(), [url = *url, box] { return PreviewContent::load(url, box); }),
                 this,
                 [self, generation](const PreviewContent& content) {
                     if (!self || generation != self->generation_)
                         return;
                     self->display(content);
                 });
}

void PreviewWindow::display(const PreviewContent& content)
{
    loading_ = false;
    shown_ = content.kind;
    image_ = content.image;
    switch (content.kind) {
    case PreviewContent::Kind::image:
    case PreviewContent::Kind::pdf:
        pages_->setCurrentWidget(picture_);
        fitImage();
        break;
    case PreviewContent::Kind::text:
        text_->setPlainText(content.text);
        pages_->setCurrentWidget(text_);
        break;
    case PreviewContent::Kind::icon: {
        const QIcon icon = QIcon::hasThemeIcon(content.iconName) ? QIcon::fromTheme(content.iconName)
                                                                 : SymbolImages::icon(QStringLiteral("doc"));
        icon_->setPixmap(icon.pixmap(128, 128));
        iconName_->setText(content.name);
        iconSize_->setText(content.size ? QLocale().formattedDataSize(*content.size, 1, QLocale::DataSizeSIFormat)
                                        : QString());
        pages_->setCurrentIndex(2);
        break;
    }
    }
    Q_EMIT contentShown();
}

void PreviewWindow::fitImage()
{
    if (image_.isNull())
        return;
    const QSize box = picture_->size().boundedTo(image_.size());
    picture_->setPixmap(QPixmap::fromImage(image_.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void PreviewWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitImage();
}

void PreviewWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        if (current_ > 0)
            setCurrentIndex(current_ - 1);
        return event->accept();
    case Qt::Key_Right:
        if (source_ && current_ + 1 < source_->count())
            setCurrentIndex(current_ + 1);
        return event->accept();
    case Qt::Key_Space:
    case Qt::Key_Escape:
        close();
        return event->accept();
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace dozi
