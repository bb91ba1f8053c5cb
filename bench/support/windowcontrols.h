#pragma once
#include <QCoreApplication>
#include <QWidget>
#include <stdexcept>
#include <string>

// A control of the window by its name; the benches press and fill them as a user would.
template <class T>
T *Ctl(QWidget *window, const char *name)
{
    T *child = window->findChild<T *>(QString::fromLatin1(name));
    if (!child)
        throw std::runtime_error(std::string("control missing: ") + name);
    return child;
}

inline void ProcessEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
