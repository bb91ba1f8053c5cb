#pragma once
#include <QString>

// Gives a new object the name its tests and style sheets find it by, in the expression that
// creates it.
template <class T>
T *Named(T *object, const char *name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}
