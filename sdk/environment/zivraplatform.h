#pragma once

#include <QString>

// Power messages of the platform's sleep and wake notifications.
constexpr unsigned int kIOMessageSystemWillSleep = 0xe0000280;
constexpr unsigned int kIOMessageSystemHasPoweredOn = 0xe0000300;

// The computer's user-visible name; empty when the system gives none.
QString zivra_machine();
// Registers for sleep and wake notifications.
void zivra_powersetup();
// Handles one power message.
void zivra_powernotification(unsigned int message);
