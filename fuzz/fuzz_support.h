#pragma once
// What the fuzz targets and their regression tests share: a way into the
// serial component's framing without a port, and the check that turns a
// broken invariant into a crash libFuzzer records.
#include "serial/ComPort.h"

#include <QPointer>
#include <cstdio>
#include <string>
#include <utility>

// Declared a friend by TComPort. Deliver drops everything while the port is
// closed, and a component without a port is closed: this marks it open for
// the one call. The callback must not close, reopen or send on the port (it
// has no port thread to do that with).
struct TComPortTestAccess {
    static void deliver(TComPort& port, std::string bytes) {
        QPointer<TComPort> alive(&port);
        port.FActive = true;
        port.Deliver(std::move(bytes));
        if (alive) port.FActive = false;
    }

    static const std::string& terminatorBytes(const TComPort& port) { return port.FTerminator; }
};

namespace fuzz {

// A broken invariant: say which, then stop the way libFuzzer treats as a crash
// (it keeps the input that did it).
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}

inline void check(bool holds, const char* what) {
    if (!holds) fail(what);
}

} // namespace fuzz
