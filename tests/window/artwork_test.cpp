// The compiled-in pictures and the JPEG decoder.
#include "window/Artwork.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>

TEST(Artwork, PicturesHaveTheirSizes) {
    EXPECT_EQ(Background_picture().size(), QSize(400, 320));
    EXPECT_EQ(Logo_picture().size(), QSize(200, 82));
    EXPECT_EQ(Icon_picture().size(), QSize(32, 32));
    EXPECT_EQ(About_picture().size(), QSize(160, 30));
}

TEST(Artwork, BackgroundIsAnEvenLightGrey) {
    const QImage picture = Background_picture();
    int lowest = 255;
    int highest = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            lowest = std::min({lowest, c.red(), c.green(), c.blue()});
            highest = std::max({highest, c.red(), c.green(), c.blue()});
        }
    }
    EXPECT_GE(lowest, 190);
    EXPECT_LE(highest, 240);
}

TEST(Artwork, LogoIsDecodedFromItsJpeg) {
    QFile file(":/artwork/logo.jpg");
    Background_picture(); // registers the pictures
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    ASSERT_TRUE(data.startsWith("\xFF\xD8")); // a JPEG, not a picture Qt decodes for us

    QString error;
    const QImage logo = Decode_jpeg(data, &error);
    ASSERT_FALSE(logo.isNull()) << error.toStdString();
    EXPECT_EQ(logo.size(), QSize(200, 82));
    // Dark teal at the top left, white letters in the name's row.
    const QColor corner = logo.pixelColor(2, 2);
    EXPECT_LT(corner.red(), 40);
    EXPECT_GT(corner.blue(), 80);
    int whiteish = 0;
    for (int x = 0; x < 200; ++x) {
        const QColor c = logo.pixelColor(x, 22);
        if (c.red() > 200 && c.green() > 200 && c.blue() > 200) ++whiteish;
    }
    EXPECT_GT(whiteish, 10);
}

TEST(Artwork, DamagedJpegGivesANullPictureAndAReason) {
    QString error;
    EXPECT_TRUE(Decode_jpeg(QByteArray(), &error).isNull());
    EXPECT_FALSE(error.isEmpty());

    error.clear();
    EXPECT_TRUE(Decode_jpeg(QByteArray("not a picture at all"), &error).isNull());
    EXPECT_FALSE(error.isEmpty());

    // A file cut short after its header still decodes (the rest is filled),
    // and one cut inside the header is refused; neither ends the program.
    QFile file(":/artwork/logo.jpg");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    const QImage half = Decode_jpeg(data.left(data.size() / 2));
    EXPECT_EQ(half.size(), QSize(200, 82));
    error.clear();
    EXPECT_TRUE(Decode_jpeg(data.left(40), &error).isNull());
    EXPECT_FALSE(error.isEmpty());
}

TEST(Artwork, HugeDimensionsAreRefusedBeforeAllocating) {
    QFile file(":/artwork/logo.jpg");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray data = file.readAll();
    // Patch the frame header (SOF0/SOF2) to 60000 x 60000.
    for (int i = 0; i + 8 < data.size(); ++i) {
        const auto marker = static_cast<unsigned char>(data[i + 1]);
        if (static_cast<unsigned char>(data[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            data[i + 5] = char(0xEA);
            data[i + 6] = char(0x60);
            data[i + 7] = char(0xEA);
            data[i + 8] = char(0x60);
            break;
        }
    }
    QString error;
    EXPECT_TRUE(Decode_jpeg(data, &error).isNull());
    EXPECT_TRUE(error.contains("too large")) << error.toStdString();
}
