#pragma once
// The program's pictures, compiled in (src/window/assets, drawn by
// scripts/make_artwork.py).
#include <QByteArray>
#include <QImage>
#include <QString>

QImage Background_picture(); // 400 x 320, the even light-grey texture behind the window
QImage Logo_picture();       // 200 x 82, decoded from its JPEG by Decode_jpeg
QImage Icon_picture();       // 32 x 32, the application icon
QImage About_picture();      // 160 x 30, the About box's picture

// Decodes a JPEG with libjpeg's decompressor into an RGB picture. A damaged
// or unsupported file gives a null picture and, when Error is given, the
// decoder's message; it never ends the program.
QImage Decode_jpeg(const QByteArray& Data, QString* Error = nullptr);
