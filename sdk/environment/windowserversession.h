#pragma once

// Whether the screen of the current desktop session is locked, read once
// when constructed: logind's LockedHint of the caller's session, else the
// session bus's screen saver. Unlocked when neither answers.
class WindowServerSession
{
public:
    WindowServerSession();

    bool m_screenLocked = false;
};
