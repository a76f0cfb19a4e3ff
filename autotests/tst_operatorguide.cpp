/*
 * Opens the operator's guide through the main window's help menu and checks what the viewer then
 * shows: the page's source and title, its pictures and their drawn size. The picture tests walk
 * the browser's document for image fragments and load each one through the browser itself, so a
 * missing file shows up as a null image. Two further tests work without a window, on the guide's
 * HTML text and on the list of places where it is looked for. The guide has to be built and in
 * place before the run, as it is read from disk.
 */
#include "help/guidewindow.h"
#include "help/operatorguide.h"
#include "shell/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>

namespace {

// Pictures have no list of their own in a text document: each is a fragment with an image format,
// so the walk goes through every block and its fragments. A picture used twice is named twice.
QStringList imageNames(const QTextDocument &document)
{
    QStringList names;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                names << format.toImageFormat().name();
        }
    }
    return names;
}

// The browser may hand back a decoded image or the file's raw bytes, so both are tried. When
// neither gives a picture the result is a null image, which the callers test for.
QImage loadedImage(QTextBrowser &browser, const QString &name)
{
    const QVariant resource = browser.loadResource(QTextDocument::ImageResource, QUrl(name));
    if (resource.canConvert<QImage>() && !resource.value<QImage>().isNull())
        return resource.value<QImage>();
    return QImage::fromData(resource.toByteArray());
}

} // namespace

// «Справка» → «Руководство оператора»: the Russian guide, made at build time, read from
// disk with its pictures, in the program's own viewer.
class TestOperatorGuide : public QObject
{
    Q_OBJECT

private slots:
    // Registers the compiled-in resources by hand, before a window is made; when they sit in a
    // static library the linker can leave their own registration out.
    void initTestCase() { Q_INIT_RESOURCE(resources); }

    void helpMenuEntry_opensTheGuideWithEveryPicture()
    {
        MainWindow window;
        auto *help = window.findChild<QMenu *>(QStringLiteral("menuHelp"));
        auto *entry = window.findChild<QAction *>(QStringLiteral("actionOperatorGuide"));
        QVERIFY(help && entry);
        QVERIFY(help->actions().contains(entry));
        QCOMPARE(entry->text(), QStringLiteral("Руководство оператора"));
        QVERIFY(entry->isEnabled());

        entry->trigger();
        auto *guide = window.findChild<GuideWindow *>();
        QVERIFY(guide);
        QTRY_VERIFY(guide->isVisible());
        QCOMPARE(guide->windowTitle(), QStringLiteral("Руководство оператора"));
        // Searched from the main window, so this also needs the guide's window to be among its
        // children.
        QTextBrowser *browser = window.findChild<QTextBrowser *>(QStringLiteral("operatorGuideBrowser"));
        QVERIFY(browser);
        QVERIFY(browser->source().isLocalFile());
        QVERIFY2(browser->source().toLocalFile().endsWith(QStringLiteral("share/") + OperatorGuide::relativePath()),
                 qPrintable(browser->source().toString()));
        QCOMPARE(browser->documentTitle(), QStringLiteral("Руководство оператора"));
        QVERIFY(browser->toPlainText().contains(QStringLiteral("Главное окно")));

        const QStringList images = imageNames(*browser->document());
        // The lower bound keeps the loop below from passing on a guide that lost its pictures.
        QVERIFY2(images.size() >= 10, qPrintable(images.join(QLatin1Char(' '))));
        for (const QString &name : images) {
            const QImage image = loadedImage(*browser, name);
            QVERIFY2(!image.isNull(), qPrintable(name));
        }

        // Opened again, the same window comes up, not a second one.
        guide->close();
        // The pointer to the guide is used again after this, so closing must hide the window and
        // not delete it.
        entry->trigger();
        QCOMPARE(window.findChildren<GuideWindow *>().size(), 1);
        QTRY_VERIFY(guide->isVisible());
    }

    // A picture of a window wider than the viewer is drawn at the viewer's width, its
    // sides in proportion; one that fits keeps its own size.
    void pictures_areScaledToTheViewersWidth()
    {
        MainWindow window;
        window.findChild<QAction *>(QStringLiteral("actionOperatorGuide"))->trigger();
        auto *guide = window.findChild<GuideWindow *>();
        QVERIFY(guide);
        QTRY_VERIFY(guide->isVisible());
        QTextBrowser *browser = guide->browser();
        // Each width gets its own counts, since the number of scaled pictures is what differs
        // between a narrow and a wide viewer.
        for (const int width : {600, 1000, 1900}) {
            guide->resize(width, 600);
            QTRY_COMPARE(guide->width(), width);
            // Lets the pending layout and rescaling run before the viewport is measured; otherwise
            // the pictures could still have the sizes of the previous width.
            QApplication::processEvents();
            const int viewport = browser->viewport()->width();
            int scaled = 0;
            int pictures = 0;
            for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    const QTextCharFormat format = it.fragment().charFormat();
                    if (!format.isImageFormat())
                        continue;
                    const QTextImageFormat picture = format.toImageFormat();
                    const QImage natural = loadedImage(*browser, picture.name());
                    ++pictures;
                    const QString what = QStringLiteral("%1 at %2: %3x%4 of %5x%6 in %7").arg(picture.name()).arg(width)
                                             .arg(picture.width()).arg(picture.height()).arg(natural.width())
                                             .arg(natural.height()).arg(viewport);
                    // Comes before the proportion check, which divides by this width.
                    QVERIFY2(picture.width() > 0 && picture.width() < viewport, qPrintable(what));
                    QVERIFY2(picture.width() <= natural.width(), qPrintable(what));
                    // Compares height to width as a ratio, with room for rounding: a 1280x800
                    // picture drawn 540 wide has 0.625, and a height cut from 337.5 to 337 gives
                    // 0.624.
                    QVERIFY2(qAbs(picture.height() / picture.width() - double(natural.height()) / natural.width()) < 0.01,
                             qPrintable(what));
                    if (picture.width() < natural.width())
                        ++scaled;
                }
            }
            QVERIFY(pictures >= 10);
            // The guide's window pictures are 1280 px wide: narrow viewers scale them, a wide one does not.
            if (width == 600)
                QVERIFY(scaled > 0);
            if (width == 1900)
                QCOMPARE(scaled, 0);
        }
    }

    void sectionLinks_leadToSectionsOfTheGuide()
    {
        const QString path = OperatorGuide::htmlPath();
        QVERIFY2(!path.isEmpty(), qPrintable(OperatorGuide::candidatePaths().join(QLatin1Char(' '))));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        QSet<QString> ids;
        // All the ids are collected before any link is checked, since a table of contents points
        // forward to sections further down.
        for (QRegularExpressionMatchIterator matches = QRegularExpression(QStringLiteral("id=\"([^\"]+)\"")).globalMatch(html); matches.hasNext();) {
            const QRegularExpressionMatch match = matches.next();
            ids.insert(match.captured(1));
        }
        int links = 0;
        // Only links that begin with "#" match, so those to other pages are not checked.
        for (QRegularExpressionMatchIterator matches = QRegularExpression(QStringLiteral("href=\"#([^\"]+)\"")).globalMatch(html); matches.hasNext();) {
            const QRegularExpressionMatch match = matches.next();
            QVERIFY2(ids.contains(match.captured(1)), qPrintable(match.captured(1)));
            ++links;
        }
        // Without any link the loop above would have checked nothing.
        QVERIFY(links > 0);
    }

    void guideViewer_withoutTheGuide_namesWhereItLooked()
    {
        // The places are those of the program's folder and the system's data folders.
        const QStringList places = OperatorGuide::candidatePaths();
        // An empty list would let the loop below pass without a single check.
        QVERIFY(!places.isEmpty());
        for (const QString &place : places)
            QVERIFY2(place.endsWith(OperatorGuide::relativePath()), qPrintable(place));
    }
};

QTEST_MAIN(TestOperatorGuide)
#include "tst_operatorguide.moc"
