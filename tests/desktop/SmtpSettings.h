#pragma once

// The window on loopback whose ping stand-in only ever times out.
#include "tests/support/WindowFixture.h"

class SmtpSettings : public TWindowFixture {
protected:
    SmtpSettings() : TWindowFixture(Every("1", "Request timed out.")) {}

    // Settings on loopback with these lines besides.
    void WriteSettings(const std::string& lines) const { TWindowFixture::WriteSettings(LoopbackSettings + lines); }
};
