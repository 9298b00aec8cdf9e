#pragma once

#include <QString>

class CLoadLanguage;
class CPublicUsb;
class DfuLibrary;

// The operator's message for a failed talk with the radio: the text of key, and when the radio
// was pulled out meanwhile, that it was (a disconnect is not fixed by trying again).
QString RadioFailureText(const CLoadLanguage& language, const QString& key,
                         const DfuLibrary& library);
// The same, and when the radio did not answer within the channel's time limit, that it did not.
QString RadioFailureText(const CLoadLanguage& language, const QString& key, const CPublicUsb& usb);
// Why the talk failed beyond key's text, for a line of its own: pulled out, not answering in
// time, or empty.
QString RadioFailureNote(const CLoadLanguage& language, const CPublicUsb& usb);

// Why the last open failed, in the operator's language where the USB layer gives a message key,
// else in its own words; empty when it says nothing.
QString OpenFailureReason(const CLoadLanguage& language, const DfuLibrary& library);
