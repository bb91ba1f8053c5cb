#pragma once
#include <QString>

// What a dataset needs of the form that owns it. The form class lives in the window layer; the
// data access layer only knows this interface and finds it on its owner by dynamic_cast. An owner
// that implements it counts as a form (for notifications and for the rights request).
class IDatasetNotifyTarget
{
public:
    virtual ~IDatasetNotifyTarget() = default;

    // Notifications are sent only once the form's window exists.
    virtual bool DatasetWindowExists() const = 0;

    // Called synchronously with "<dataset name>.SCROLL", ".INSERT" or ".POST". A non-zero answer to
    // ".POST" cancels the post silently; owners that do not care answer 0.
    virtual int DatasetNotify(const QString &message) = 0;
};
