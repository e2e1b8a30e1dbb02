// A baud rate without a Bxxx constant goes through termios2 (BOTHER). The
// kernel's termios headers clash with glibc's <termios.h>, hence a file of
// its own.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cstdint>

extern "C" int ioctl(int Fd, unsigned long Request, ...) noexcept;

bool SetCustomBaud(int Fd, uint32_t Baud) {
    termios2 Settings{};
    if (ioctl(Fd, TCGETS2, &Settings) != 0) return false;
    Settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT)); // input speed follows output
    Settings.c_cflag |= BOTHER;
    Settings.c_ispeed = Baud;
    Settings.c_ospeed = Baud;
    return ioctl(Fd, TCSETS2, &Settings) == 0;
}
