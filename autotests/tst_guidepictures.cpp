#include "helpers/picturedwindows.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

const QString kGuide = QStringLiteral(ZARION_SOURCE_DIR "/docs/ru/operator.md");
const QString kImages = QStringLiteral(ZARION_SOURCE_DIR "/docs/ru/images");
// A framed window's title bar is drawn by the picture script; what is judged is below it.
const int kTitleBar = 30;

QStringList picturesOfTheGuide()
{
    QFile file(kGuide);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    QStringList names;
    for (QRegularExpressionMatchIterator matches = QRegularExpression(QStringLiteral("!\\[[^\\]]*\\]\\(images/([^)\\s]+)\\)")).globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        names << match.captured(1);
    }
    names.removeDuplicates();
    return names;
}

int distinctColours(const QImage &image, int top, int enough)
{
    QSet<QRgb> colours;
    for (int y = top; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            colours.insert(image.pixel(x, y));
            if (colours.size() >= enough)
                return colours.size();
        }
    }
    return colours.size();
}

} // namespace

// The operator's guide shows a picture of every window, drawn by scripts/guide_pictures.sh:
// each picture it names is there and shows a window, not an empty frame, and no picture
// lies in the folder that the guide has stopped showing.
class TestGuidePictures : public QObject
{
    Q_OBJECT

private slots:
    void guide_namesItsPictures()
    {
        QVERIFY2(QFile::exists(kGuide), qPrintable(kGuide));
        QVERIFY(picturesOfTheGuide().size() >= 10);
    }

    void picture_existsAndIsNotBlank_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : picturesOfTheGuide())
            QTest::newRow(qPrintable(name)) << name;
    }

    void picture_existsAndIsNotBlank()
    {
        QFETCH(QString, name);
        const QString path = QDir(kImages).filePath(name);
        QVERIFY2(QFile::exists(path), qPrintable(path + QStringLiteral(": run scripts/guide_pictures.sh")));
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QVERIFY2(image.width() >= 120 && image.height() >= 80 + kTitleBar, qPrintable(path));
        // An empty window is one or two colours; text alone brings dozens of shades.
        QVERIFY2(distinctColours(image, kTitleBar, 40) >= 40, qPrintable(path));
    }

    // The record written when the pictures were drawn against the windows as they are now.
    void pictures_showTheWindowsAsTheyAreNow()
    {
        QFile file(QDir(kImages).filePath(PicturedWindows::recordName()));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName() + QStringLiteral(": run scripts/guide_pictures.sh")));
        const QStringList drawn = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QStringList now = PicturedWindows::describeAsText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList changes;
        QString window;
        for (const QString &line : now) {
            if (line.startsWith(QLatin1Char('[')))
                window = line;
            else if (!drawn.contains(line))
                changes << window + QStringLiteral(" now shows ") + line;
        }
        for (const QString &line : drawn)
            if (!line.startsWith(QLatin1Char('[')) && !now.contains(line))
                changes << QStringLiteral("no longer shown: ") + line;
        QVERIFY2(changes.isEmpty(), qPrintable(QStringLiteral("windows changed since their pictures were drawn "
                                                              "(run scripts/guide_pictures.sh):\n")
                                               + changes.join(QLatin1Char('\n'))));
        QCOMPARE(now, drawn);
    }

    void imagesFolder_holdsOnlyPicturesTheGuideShows()
    {
        const QStringList pictures = picturesOfTheGuide();
        const QSet<QString> shown(pictures.begin(), pictures.end());
        const QStringList files = QDir(kImages).entryList({QStringLiteral("*.png")}, QDir::Files);
        for (const QString &file : files)
            QVERIFY2(shown.contains(file), qPrintable(file + QStringLiteral(" is not shown in the guide")));
    }
};

QTEST_MAIN(TestGuidePictures)
#include "tst_guidepictures.moc"
