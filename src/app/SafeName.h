#pragma once

#include <QString>

// A name from the radio or a file made fit to be one path component: separators and control
// characters become '_', and a name of dots only (".", "..") or an empty one gets underscores,
// so it can never leave the directory it is put in. A leading ':', Qt's mark of a resource path,
// and a leading '.', which would hide it, become '_' as well. Ordinary names, Chinese ones
// included, stay as they are.
QString SafePathComponent(const QString& name);

// True when name already is such a component and not empty: no separator, no control character,
// not "." or "..".
bool IsPlainFileName(const QString& name);
