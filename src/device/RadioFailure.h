#pragma once

#include <QString>

class CLoadLanguage;
class DfuLibrary;

// The operator's message for a failed talk with the radio: the text of key, and when the radio
// was pulled out meanwhile, that it was (a disconnect is not fixed by trying again).
QString RadioFailureText(const CLoadLanguage& language, const QString& key,
                         const DfuLibrary& library);
