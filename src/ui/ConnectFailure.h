#pragma once

#include "device/RadioConnection.h"

class CPublicUsb;
class Prompter;

// Tells the operator why a connection failed: the result's message, and for a device that could
// not be opened what the USB layer said (a missing permission, a busy interface). A cancelled
// password prompt shows nothing.
void ShowConnectFailure(Prompter& prompter, ConnectResult result, CPublicUsb& usb);
