#pragma once

// Keeps the display on while a recording plays: the desktop's screen saver and
// display power-saving are held off between setDisplayRequired(true) and
// setDisplayRequired(false). GUI thread only.
class ScreenSaver
{
public:
    virtual ~ScreenSaver() = default;

    // True: the display must stay on; false: it may sleep again. Repeating a
    // call changes nothing; failures are silent (the display simply may sleep).
    virtual void setDisplayRequired(bool required) = 0;

    // The implementation in use: the system's, unless a test installed another.
    static ScreenSaver& current();
    // Installs a replacement (not owned); nullptr restores the system's.
    static void setCurrent(ScreenSaver* screenSaver);
};
