#pragma once

#include <QString>
#include <Qt>
#include <QtGlobal>

class QMainWindow;

// Power messages, with the values of the macOS power notifications that the
// rest of the core was written against.
constexpr quint32 kIOMessageCanSystemSleep = 0xE0000270;
constexpr quint32 kIOMessageSystemWillSleep = 0xE0000280;
constexpr quint32 kIOMessageSystemHasPoweredOn = 0xE0000300;

// Sets the application's badge label; the empty text clears it. This desktop
// has no dock badge: the label is only kept (zivra_currentDockLabel).
void zivra_dockLabel(const char *label);
QString zivra_currentDockLabel();

// Registers, once, for sleep and wake notifications (logind's PrepareForSleep
// on the system bus), delivered on the calling thread, which must be the Qt
// main thread. Without a system bus it prints "IORegisterForSystemPower
// failed" and no power events arrive.
void zivra_powersetup();
// True once zivra_powersetup has subscribed to the sleep notifications.
bool zivra_powerRegistered();

// Handles one power message: sets or clears ZivraUtil::iowillsleep and
// ZivraUtil::iowakingup. The application never vetoes a sleep.
void iop_callback(void *refCon, quint32 service, quint32 messageType, void *messageArgument);

// The computer's name; empty when the system gives none.
QString zivra_machine();

// Gives the window a title bar with close and minimise buttons, and a
// maximise button when it may be resized.
void fixModalDialogClose(QMainWindow *window, bool resizable);
// The flags fixModalDialogClose gives the window.
Qt::WindowFlags zivraModalWindowFlags(bool resizable);
