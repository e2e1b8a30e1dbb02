// The program: the main window and the About box, the event loop, and two
// options beyond the window's design: a simulated drive inside the process,
// and port names the probe does not find.
#include "sim/Drive.h"
#include "window/About.h"
#include "window/talk_com.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tavro Zedi");

    QCommandLineParser parser;
    parser.setApplicationDescription("Tuning and monitoring tool for a closed-loop stepper drive.");
    parser.addHelpOption();
    const QCommandLineOption simulate(
        "simulate", "Start a simulated drive inside the program and list its port first.");
    const QCommandLineOption port(
        QStringList{"p", "port"},
        "Also list <device> (a symlink, a pseudo-terminal, an unusual adapter). Repeatable.",
        "device");
    parser.addOption(simulate);
    parser.addOption(port);
    parser.process(app);

    TStartOptions options;
    std::unique_ptr<sim::Drive> drive;
    if (parser.isSet(simulate)) {
        sim::Options driveOptions;
        driveOptions.motion = true;   // something worth watching on the scope
        driveOptions.glitchEvery = 97; // now and then a spike for the filter
        driveOptions.record = false;  // a long run must not grow a recording
        try {
            drive = std::make_unique<sim::Drive>(driveOptions);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tavro_zedi: cannot start the simulated drive: %s\n", e.what());
            return 1;
        }
        options.extraPorts.append(QString::fromStdString(drive->devicePath()));
        std::fprintf(stderr, "tavro_zedi: simulated drive on %s\n", drive->devicePath().c_str());
    }
    options.extraPorts.append(parser.values(port));

    Tmain main(options);
    TAboutBox aboutBox(&main);
    aboutBox.hide();
    main.AboutBox = &aboutBox;
    main.show();
    const int result = QApplication::exec();
    // The window closes its port before the drive behind it goes away.
    main.ComPort1->ClosePort();
    return result;
}
